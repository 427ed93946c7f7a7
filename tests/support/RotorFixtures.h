// SPDX-License-Identifier: GPL-3.0-or-later
// Rotor tables for tests, set up like the settings file's defaults.
#pragma once

#include "control/RotorControl.h"

namespace zrk::test {

// A slot configured with the settings file's defaults and enabled, with a
// reading as after its first served tick (SmoothInput as the test sets it).
inline void EnableWithFileDefaults(RotorTable& t, int slot, const char* name = "Test") {
    RotorSlot& s = t.Slot(slot);
    s.Name = name;
    s.Enabled = true;
    s.HasReading = true;
    s.CenterSouth = true;
    s.RotationRange = 360;
    s.Smooth = 0;
    s.MaxTurnTime = 700;
    s.MinimumDelta = 3;
    s.BreakTime = 10;
    s.ReverseControl = false;
    s.CenterInput = 127;
    s.MinInput = 0;
    s.MaxInput = 255;
}

}  // namespace zrk::test
