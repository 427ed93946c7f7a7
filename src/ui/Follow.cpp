// SPDX-License-Identifier: GPL-3.0-or-later
// Following the sun or the moon from the main window: the items of the
// Presets menu start it for the selected slot and the elevation slot
// paired with it; the control tick lets the follower steer, through the
// same move rules as every other caller; the status area shows where the
// body stands and when it rises and sets, and why following ended.
#include <chrono>
#include <cmath>

#include <QAction>
#include <QDateTime>
#include <QStringList>

#include "control/RotorDrive.h"
#include "locator/BodyFollower.h"
#include "control/Steering.h"
#include "ui/CompassImage.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

double SystemSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A time of the next hours as the operator reads it: local time, with the
// day when it is not today.
QString When(double unixSeconds, double now) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds * 1000.0));
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0));
    const QString time = at.toString(QStringLiteral("HH:mm"));
    return at.date() == today.date() ? time : at.toString(QStringLiteral("ddd ")) + time;
}

}  // namespace

std::optional<Body> TForm1::Following() const {
    if (!follower_) return std::nullopt;
    return follower_->Which();
}

void TForm1::StartFollowing(Body body) {
    const int slot = table_.SelectedRotor;
    follower_.reset();
    if (!table_.Slot(slot).Enabled) {
        ShowStatus(QStringLiteral("%1: nothing follows the %2.")
                       .arg(QString::fromStdString(RefusalText(table_, slot, MoveVerdict::Disabled, 0)))
                       .arg(QString::fromStdString(BodyName(body))));
        CheckFollowItem();
        return;
    }
    const int elevation = ElevationPartner(table_, slot);
    follower_ = std::make_unique<BodyFollower>(body, FollowSlots{slot, elevation}, table_);
    followMark_ = 1000;
    CheckFollowItem();
    StepFollowing();
    ShowFollowing();
}

void TForm1::FollowOff1Click() {
    if (follower_)
        ShowStatus(QStringLiteral("Following the %1 is off.").arg(QString::fromStdString(BodyName(follower_->Which()))));
    follower_.reset();
    CheckFollowItem();
}

void TForm1::CheckFollowItem() {
    const std::optional<Body> body = Following();
    (body == Body::Sun ? FollowSun1_ : body == Body::Moon ? FollowMoon1_ : FollowOff1_)->setChecked(true);
}

void TForm1::StepFollowing() {
    if (!follower_) return;
    const double now = services_.clock ? services_.clock() : SystemSeconds();
    if (const std::optional<std::string> ended = follower_->Tick(table_, drives_, now)) {
        follower_.reset();
        CheckFollowItem();
        ShowStatus(QString::fromStdString(*ended));
    }
}

void TForm1::ShowFollowing() {
    if (!follower_) return;
    const double now = services_.clock ? services_.clock() : SystemSeconds();
    const FollowView& v = follower_->View();
    const FollowSlots& followed = follower_->Slots();
    QString text = QString::fromStdString(BodyName(follower_->Which()));
    text += followed.elevation != 0 ? QStringLiteral(" (slots %1, %2)").arg(followed.azimuth).arg(followed.elevation)
                                    : QStringLiteral(" (slot %1)").arg(followed.azimuth);
    text += QStringLiteral(": az %1° el %2°")
                .arg(v.position.azimuthDeg, 0, 'f', 1)
                .arg(v.position.elevationDeg, 0, 'f', 1);
    QStringList events;
    if (v.aboveHorizon) {
        events << (v.next.set ? QStringLiteral("sets %1").arg(When(*v.next.set, now)) : QStringLiteral("does not set"));
        if (v.next.rise) events << QStringLiteral("rises %1").arg(When(*v.next.rise, now));
    } else if (v.next.rise && v.riseAzimuthDeg) {
        events << QStringLiteral("rises %1 at %2°, waiting there")
                      .arg(When(*v.next.rise, now))
                      .arg(*v.riseAzimuthDeg, 0, 'f', 0);
    } else {
        events << QStringLiteral("does not rise in the next days");
    }
    ShowStatus(text + QStringLiteral("\n") + events.join(QStringLiteral(", ")));
    // The compass's target line points at the body, or where it will rise.
    const std::optional<double> mark = v.aboveHorizon ? std::optional<double>(v.position.azimuthDeg) : v.riseAzimuthDeg;
    if (mark) {
        const auto azimuth = static_cast<int16_t>(std::lround(*mark) % 360);
        if (azimuth != followMark_) Image2_->ReplaceTargetLine(azimuth);
        followMark_ = azimuth;
    }
}

}  // namespace zrk
