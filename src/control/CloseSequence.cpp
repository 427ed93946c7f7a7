// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/CloseSequence.h"

#include "control/Steering.h"

namespace zrk {

bool CloseSequence::Begin(RotorTable& table, RotorDrives& drives) {
    if (table.Closing) return false;
    table.Closing = true;
    waitLeft_ = kCloseWaitTicks;
    ticks_ = 0;
    for (int slot = 1; slot <= kSlotCount; ++slot)
        if (table.Slot(slot).Enabled) Stop(table, slot);
    tickLimit_ = CloseWaitLimit(table);
    return drives.LinksDown(table);
}

void CloseSequence::CountTick(const RotorTable& table) {
    if (!table.Closing) return;
    if (waitLeft_ > 0) --waitLeft_;
    ++ticks_;
}

bool CloseSequence::Due(const RotorTable& table, RotorDrives& drives) const {
    if (!table.Closing || waitLeft_ > 0) return false;
    return AllSlotsAtRest(table, drives) || ticks_ >= tickLimit_;
}

std::string CloseSequence::Finish(RotorTable& table, RotorDrives& drives) {
    std::string unconfirmed = drives.SwitchAllOff(table);
    drives.CloseLinks(table);
    return unconfirmed;
}

}  // namespace zrk
