// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/RotorDrive.h"

#include <algorithm>

namespace zrk {

bool AllSlotsAtRest(const RotorTable& table, RotorDrives& drives) {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const RotorSlot& s = table.Slot(slot);
        if (s.Enabled && !drives.DriveFor(table, slot).AtRest(s)) return false;
    }
    return true;
}

int CloseWaitLimit(const RotorTable& table) {
    int enabled = 0;
    int longestBrake = 0;
    for (const RotorSlot& s : table.rotors) {
        if (!s.Enabled) continue;
        ++enabled;
        longestBrake = std::max(longestBrake, static_cast<int>(s.BreakTime));
    }
    // Each of the two waits for service can last one round of the enabled slots: 3 slots with a
    // longest BreakTime of 20 give 20 + 6 + 2 = 28.
    return std::max(kCloseWaitTicks, longestBrake + 2 * enabled + 2);
}

}  // namespace zrk
