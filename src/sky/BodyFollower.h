// SPDX-License-Identifier: GPL-3.0-or-later
// Following the sun or the moon: a way of steering that turns an azimuth
// slot, and the elevation slot paired with it where there is one, after the
// body as seen from the own place. It steers through the steering facade
// like every other link, and only when the body has moved from the slot's heading by
// more than the slot's MinimumDelta and the slot rests; below the horizon
// the slots wait at the azimuth where the body will rise, at elevation 0.
// Any other command to a followed slot ends following.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "control/RotorTable.h"
#include "sky/Sky.h"

namespace zrk {

class RotorDrives;

struct FollowSlots {
    int azimuth = 0;
    int elevation = 0;  // 0 for none
};

// The place the sky is seen from: the own Latitude and Longitude when they
// are set and lie near the own locator (within a square's size of its
// centre, so that a locator changed since does not keep an old place),
// otherwise the centre of the own locator.
GeoPlace OwnPlace(const RotorTable& table);

// The Calibration index a followed slot is turned to for `degrees` (an
// azimuth, or for an elevation slot an elevation): among the entries that
// come within three quarters of a degree of the best one, the one nearest to
// where the slot is; the two stops are left out unless one is nearer by more
// than a degree than every other entry, so that the rotor is not run against
// a stop. An azimuth is compared round the circle,
// so that a range of more than 360 degrees keeps the branch it is on and an
// azimuth beyond a stop is reached round the other way.
int FollowIndex(const RotorSlot& slot, double degrees, bool elevation);

// What following shows the operator.
struct FollowView {
    Horizontal position;  // the body now, from the own place
    bool aboveHorizon = false;
    RiseSet next;  // its next rise and set
    // Below the horizon: the azimuth where it rises next.
    std::optional<double> riseAzimuthDeg;
};

class BodyFollower {
public:
    // How often the position and the rise and set are worked out, in
    // seconds of the clock given to Tick.
    struct Timing {
        double positionEverySeconds = 1.0;
        double placeAmongStarsEverySeconds = 60.0;
        double riseSetEverySeconds = 3600.0;
    };

    // Following starts from the table as it is: commands taken before it do
    // not end it.
    BodyFollower(Body body, FollowSlots followed, const RotorTable& table, Timing timing);
    BodyFollower(Body body, FollowSlots followed, const RotorTable& table)
        : BodyFollower(body, followed, table, Timing{}) {}

    // After each control tick, with the time (seconds since 1970, UTC).
    // Nothing while following goes on; when it has ended, the text that
    // says why, for the status area.
    std::optional<std::string> Tick(RotorTable& table, RotorDrives& drives, double nowSeconds);

    Body Which() const { return body_; }
    const FollowSlots& Slots() const { return slots_; }
    // Valid after the first Tick.
    const FollowView& View() const { return view_; }

private:
    void Update(const RotorTable& table, double now);
    // Turns one slot towards `degrees` when due; the text when following
    // must end because the move is refused.
    std::optional<std::string> Steer(RotorTable& table, RotorDrives& drives, int slot, double degrees,
                                     double leadDeg, bool elevation);
    std::string Ended(const std::string& why) const;

    Body body_;
    FollowSlots slots_;
    Timing timing_;
    std::array<uint32_t, kSlotCount> commandsSeen_{};
    FollowView view_;
    std::optional<Horizontal> previous_;  // at the update before
    GeoPlace place_;
    BodyPlace amongStars_;
    double nextAmongStars_ = -1e300;
    double nextUpdate_ = -1e300;
    double nextRiseSet_ = -1e300;
};

}  // namespace zrk
