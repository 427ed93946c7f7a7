// SPDX-License-Identifier: GPL-3.0-or-later
// The rotor table the targets of remote-control parsers steer, and the
// comparison of what two tables were commanded.
#pragma once

#include <array>
#include <tuple>

#include "control/RotorControl.h"

namespace zrk::fuzz {

// Four slots unlike each other: South- and North-centred (1 and 4), an
// elevation rotor with a park position (2, the NetworkElevationRotor), a
// disabled slot (3, "N/A"), under the names given.
inline RotorTable RemoteSlots(const std::array<const char*, kSlotCount>& names = {"Az", "El", "N/A", "North"}) {
    RotorTable t;
    for (int n = 1; n <= kSlotCount; ++n) {
        RotorSlot& s = t.Slot(n);
        s.Name = names[static_cast<size_t>(n - 1)];
        s.Enabled = s.Name != "N/A";
        s.Smooth = 0;
        s.MinimumDelta = 3;
        s.BreakTime = 2;
        s.ReverseControl = false;
    }
    t.Slot(1).ParkAzimuth = 180;
    t.Slot(2).RotationRange = 90;
    t.Slot(2).ParkAzimuth = 10;
    t.Slot(4).CenterSouth = false;
    t.NetworkElevationRotor = 2;
    BuildCalibration(t);
    return t;
}

inline auto Commands(const RotorSlot& s) {
    return std::tie(s.TargetIndex, s.TurnLeft, s.TurnRight, s.StopRequest, s.ReleaseRequest, s.TurnTimer, s.Lock);
}

// Every slot of both tables was given the same commands.
inline bool SameCommands(const RotorTable& a, const RotorTable& b) {
    for (int n = 1; n <= kSlotCount; ++n)
        if (Commands(a.Slot(n)) != Commands(b.Slot(n))) return false;
    return true;
}

}  // namespace zrk::fuzz
