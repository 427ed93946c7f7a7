// SPDX-License-Identifier: GPL-3.0-or-later
// The close sequence over the rotor table and the drives, for whatever asks
// for the close (Quit, the window's frame, a signal): every enabled slot is
// stopped, the control tick goes on until every slot rests (at least
// kCloseWaitTicks ticks, at most CloseWaitLimit), then every line goes off
// at once and the drives' links are closed. While it runs the table says
// Closing, and the move rules take stops only.
#pragma once

#include <cstdint>
#include <string>

#include "control/RotorDrive.h"
#include "control/RotorTable.h"

namespace zrk {

class CloseSequence {
public:
    // Closing begins: a stop for every enabled slot. True when there is
    // nothing to wait for (the drives' links are down, so no stop can go
    // out): Finish at once. Nothing happens while the sequence is under way.
    bool Begin(RotorTable& table, RotorDrives& drives);
    // At the start of every control tick: one tick of the wait gone.
    void CountTick(const RotorTable& table);
    // After the tick: the wait is over and Finish is due.
    bool Due(const RotorTable& table, RotorDrives& drives) const;
    // Whatever the wait left on goes off now, the peers are asked to
    // confirm it, and the drives' links close. The text for the operator
    // naming the peers that did not confirm, empty when all did.
    std::string Finish(RotorTable& table, RotorDrives& drives);

    // Ticks the sequence still waits at least.
    uint8_t WaitLeft() const { return waitLeft_; }

private:
    uint8_t waitLeft_ = 0;
    int ticks_ = 0;                     // ticks since closing began
    int tickLimit_ = kCloseWaitTicks;  // ticks after which the close goes on regardless
};

}  // namespace zrk
