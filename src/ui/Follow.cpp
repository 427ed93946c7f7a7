// SPDX-License-Identifier: GPL-3.0-or-later
// Following the sun or the moon from the main window: the items of the
// Presets menu start it for the selected slot and the elevation slot
// paired with it; the control tick lets the follower steer, through the
// same move rules as every other caller; the status area shows where the
// body stands and when it rises and sets, and why following ended.
#include <chrono>

#include <QAction>

#include "control/RotorDrive.h"
#include "sky/BodyFollower.h"
#include "control/Steering.h"
#include "ui/CompassImage.h"
#include "ui/FollowLine.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

double SystemSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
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
        ShowStatus(NothingFollowsLine(table_, slot, body));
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
        ShowStatus(FollowOffLine(follower_->Which()));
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
    ShowStatus(FollowLine(follower_->Which(), follower_->Slots(), follower_->View(), now));
    // The compass's target line points at the body, or where it will rise.
    if (const std::optional<int16_t> mark = FollowMark(follower_->View())) {
        if (*mark != followMark_) Image2_->ReplaceTargetLine(*mark);
        followMark_ = *mark;
    }
}

}  // namespace zrk
