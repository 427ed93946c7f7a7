// SPDX-License-Identifier: GPL-3.0-or-later
// How a rotor slot's rotator is reached. The control tick serves each slot
// through its drive; the window, the status display and the close sequence
// ask the drives, never which kind of drive a slot has. The drives of the
// program (the card on ports, the card through the PCIO rack, a rotator
// controller) are chosen in one place, io/ProgramDrives.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/RotorTable.h"

namespace zrk {

class RotorDrive {
public:
    virtual ~RotorDrive() = default;
    // One served control tick of the slot: reading, brake and motor
    // sequence, outputs. tick counts the control ticks of the run.
    virtual void Serve(RotorTable& table, int slot, uint32_t tick) = 0;
    // Another drive takes the slot over: leave nothing switched on.
    virtual void Release(RotorTable& table, int slot) {
        (void)table;
        (void)slot;
    }
    // The slot's rotator rests: no turn under way, nothing left to put out.
    virtual bool AtRest(const RotorSlot& slot) const = 0;
    // Why the slot has no heading now, for the operator; empty while it has one.
    virtual std::string Problem() const { return {}; }
};

// The drives of the four slots, as the settings choose them, and the links
// they need for the whole run: what the control tick, the close sequence and
// the follower see of them. The program's own is ProgramDrives (io/).
class RotorDrives {
public:
    virtual ~RotorDrives() = default;
    // The drive that serves the slot now.
    virtual RotorDrive& DriveFor(const RotorTable& table, int slot) = 0;
    // At window creation: opens the links the drives need. Returns a text
    // for the operator when one cannot be had (the drives then fall back
    // where they can), empty otherwise.
    virtual std::string OpenLinks(RotorTable& table) {
        (void)table;
        return {};
    }
    // A link that the drives need could not be opened: stops cannot go out.
    virtual bool LinksDown(const RotorTable& table) const {
        (void)table;
        return false;
    }
    // After every control tick: what the links send once per tick.
    virtual void AfterTick(const RotorTable& table) { (void)table; }
    // Every enabled slot's lines off at once, without the brake sequence:
    // at the end of the close sequence, and on the way out of an exit that
    // skips it. Waits, bounded, for the peers (rack, controllers) to confirm
    // their stop; returns a text for the operator naming those that did
    // not, empty when every stop is known to have arrived.
    virtual std::string SwitchAllOff(RotorTable& table) {
        (void)table;
        return {};
    }
    // At the end of the close sequence, after SwitchAllOff.
    virtual void CloseLinks(const RotorTable& table) { (void)table; }

    // Control ticks so far, and the drive that served each slot last; kept
    // by ControlTick.
    uint32_t ticks = 0;
    std::array<RotorDrive*, kSlotCount> lastServed{};
};

// Every enabled slot's rotator rests, as its drive tells.
bool AllSlotsAtRest(const RotorTable& table, RotorDrives& drives);

// Ticks the close sequence waits at most for every brake to engage: the
// stop reaches a slot at its next served tick, the brake engages BreakTime
// ticks after that, at the slot's next served tick again; at least 10.
int CloseWaitLimit(const RotorTable& table);

// Ticks the close sequence waits at least.
constexpr int kCloseWaitTicks = 10;

}  // namespace zrk
