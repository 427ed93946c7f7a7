// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FollowLine.h"

#include <cmath>

#include <QDateTime>
#include <QStringList>

#include "control/MoveRules.h"
#include "control/Steering.h"

namespace zrk {
namespace {

QString Name(Body body) { return QString::fromStdString(BodyName(body)); }

// A time of the next hours as the operator reads it: local time, with the
// day when it is not today.
QString When(double unixSeconds, double now) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds * 1000.0));
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0));
    const QString time = at.toString(QStringLiteral("HH:mm"));
    return at.date() == today.date() ? time : at.toString(QStringLiteral("ddd ")) + time;
}

}  // namespace

QString FollowLine(Body body, const FollowSlots& followed, const FollowView& view, double nowSeconds) {
    QString text = Name(body);
    text += followed.elevation != 0 ? QStringLiteral(" (slots %1, %2)").arg(followed.azimuth).arg(followed.elevation)
                                    : QStringLiteral(" (slot %1)").arg(followed.azimuth);
    text += QStringLiteral(": az %1° el %2°")
                .arg(view.position.azimuthDeg, 0, 'f', 1)
                .arg(view.position.elevationDeg, 0, 'f', 1);
    QStringList events;
    if (view.aboveHorizon) {
        events << (view.next.set ? QStringLiteral("sets %1").arg(When(*view.next.set, nowSeconds))
                                 : QStringLiteral("does not set"));
        if (view.next.rise) events << QStringLiteral("rises %1").arg(When(*view.next.rise, nowSeconds));
    } else if (view.next.rise && view.riseAzimuthDeg) {
        events << QStringLiteral("rises %1 at %2°, waiting there")
                      .arg(When(*view.next.rise, nowSeconds))
                      .arg(*view.riseAzimuthDeg, 0, 'f', 0);
    } else {
        events << QStringLiteral("does not rise in the next days");
    }
    return text + QStringLiteral("\n") + events.join(QStringLiteral(", "));
}

std::optional<int16_t> FollowMark(const FollowView& view) {
    const std::optional<double> mark = view.aboveHorizon ? std::optional<double>(view.position.azimuthDeg)
                                                         : view.riseAzimuthDeg;
    if (!mark) return std::nullopt;
    return static_cast<int16_t>(std::lround(*mark) % 360);
}

QString FollowOffLine(Body body) { return QStringLiteral("Following the %1 is off.").arg(Name(body)); }

QString NothingFollowsLine(const RotorTable& table, int slot, Body body) {
    return QStringLiteral("%1: nothing follows the %2.")
        .arg(QString::fromStdString(RefusalText(table, slot, MoveVerdict::Disabled, 0)))
        .arg(Name(body));
}

}  // namespace zrk
