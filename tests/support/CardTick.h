// SPDX-License-Identifier: GPL-3.0-or-later
// The control tick for tests whose slots are all on the card: every slot
// served through the card's drive on the given ports (in PCIO mode through
// the rack's exchange values, without a conversation).
#pragma once

#include "control/RotorControl.h"
#include "io/ProgramDrives.h"

namespace zrk::test {

inline void CardTick(RotorTable& table, PortIo& ports) {
    ProgramDrives drives(table, ports);
    ControlTick(table, drives);
}

}  // namespace zrk::test
