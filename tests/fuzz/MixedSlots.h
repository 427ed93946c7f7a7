// SPDX-License-Identifier: GPL-3.0-or-later
// A rotor table for the fuzz targets of the remote protocols: four slots
// unlike each other.
#pragma once

#include <array>

#include "control/RotorControl.h"
#include "control/RotorTable.h"

namespace zrk::fuzz {

// South- and North-centred slots (1 and 4), an elevation rotor with a park
// position (2, the NetworkElevationRotor), a disabled slot (3, "N/A").
inline RotorTable MixedSlots(const std::array<const char*, kSlotCount>& names) {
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

}  // namespace zrk::fuzz
