// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated card under a rotor table, on a clock that the fuzz target
// steps: ticks as the program runs them, and the check that a stop leaves
// every motor line off.
#pragma once

#include "support/CardTick.h"
#include "FuzzSupport.h"
#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"

namespace zrk::fuzz {

class CardRig {
public:
    // Sets the card up as the program does for the table, then runs the
    // start-up step.
    explicit CardRig(RotorTable& table) : table_(table), card_(table.InputPort, table.OutputPort, table.InitPort) {
        card_.SetClock([this] { return now_; });
        card_.SetInverted(table.MaskXORInput != 0, table.MaskXOROutput != 0);
        for (int n = 1; n <= kSlotCount; ++n) card_.Rotator(n).reversedWiring = table.Slot(n).ReverseControl;
        ResetRotorState(table, card_);
    }

    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            now_ += 0.11;
            test::CardTick(table_, card_);
        }
    }

    // One tick as the window runs it after `periods` tick periods of the
    // clock (more than one: the program stood still), on drives that last
    // for the whole rig.
    void Tick(int periods = 1) {
        now_ += 0.11 * periods;
        ControlTick(table_, drives_, periods);
    }

    SimulatedCard& Card() { return card_; }

    // Sends every slot the stop; after the ticks that serve each enabled
    // slot once, no motor line of an enabled slot is on.
    void StopAllAndCheck() {
        int16_t result = 0;
        uint16_t outByte = 0;
        uint16_t inByte = 0;
        for (int n = 1; n <= kSlotCount; ++n)
            RotorCommand(table_, static_cast<uint8_t>(n), kMove, kMoveStop, result, outByte, inByte);
        Ticks(kSlotCount);
        // In PCIO mode the lines go to the rack, and init bytes written to
        // the output port itself latch whatever they say: neither is
        // checked here.
        if (table_.UsePCIO || table_.InitPort == table_.OutputPort) return;
        for (int n = 1; n <= kSlotCount; ++n) {
            if (!table_.Slot(n).Enabled) continue;
            const SimulatedRotator& r = card_.Rotator(n);
            Require(!r.left && !r.right, "every motor line is off after the stop");
        }
    }

private:
    RotorTable& table_;
    double now_ = 0;
    SimulatedCard card_;
    ProgramDrives drives_{table_, card_};
};

}  // namespace zrk::fuzz
