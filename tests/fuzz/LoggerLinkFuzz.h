// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets of the loggers' UDP protocols share: a table of
// slots unlike each other, and the move commands a datagram may change.
#pragma once

#include <tuple>

#include "control/RotorControl.h"
#include "control/RotorTable.h"

namespace zrk::fuzz {

// Four slots unlike each other: South- and North-centred, an elevation
// rotor with a park position, a disabled slot. Names as loggers send them.
inline RotorTable LoggerSlots(bool acceptRemote) {
    RotorTable t;
    const char* names[] = {"HF Beam", "El", "N/A", "north"};
    for (int n = 1; n <= kSlotCount; ++n) {
        RotorSlot& s = t.Slot(n);
        s.Name = names[n - 1];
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
    t.AcceptRemote = acceptRemote;
    BuildCalibration(t);
    return t;
}

inline auto TurnCommands(const RotorSlot& s) {
    return std::tie(s.TargetIndex, s.TurnLeft, s.TurnRight, s.ReleaseRequest, s.TurnTimer, s.Lock);
}

inline bool SameTurns(const RotorTable& a, const RotorTable& b) {
    for (int n = 1; n <= kSlotCount; ++n)
        if (TurnCommands(a.Slot(n)) != TurnCommands(b.Slot(n))) return false;
    return true;
}

inline bool SameCommands(const RotorTable& a, const RotorTable& b) {
    for (int n = 1; n <= kSlotCount; ++n)
        if (a.Slot(n).StopRequest != b.Slot(n).StopRequest) return false;
    return SameTurns(a, b);
}

}  // namespace zrk::fuzz
