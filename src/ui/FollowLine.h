// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's status area says while the slots follow the sun
// or the moon, and when following could not start or was switched off;
// where the compass's target line points meanwhile. Times are shown in
// local time.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "control/RotorTable.h"
#include "sky/BodyFollower.h"
#include "sky/Sky.h"

namespace zrk {

// Two lines: the body, the followed slots and where the body stands; then
// when it sets and rises, or where the slots wait for it to rise. `now` and
// the view's times in seconds since 1970 (UTC).
QString FollowLine(Body body, const FollowSlots& followed, const FollowView& view, double nowSeconds);

// The azimuth of the compass's target line while following: the body's, or
// below the horizon where it rises next; none when it does not rise.
std::optional<int16_t> FollowMark(const FollowView& view);

// Follow Off while the body was followed.
QString FollowOffLine(Body body);

// The slot cannot follow the body: it is empty or not enabled.
QString NothingFollowsLine(const RotorTable& table, int slot, Body body);

}  // namespace zrk
