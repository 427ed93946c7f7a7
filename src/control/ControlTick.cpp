// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "control/Steering.h"
#include "platform/PortIo.h"

namespace zrk {

void ControlTick(RotorTable& t, RotorDrives& drives, int periods) {
    periods = periods < 1 ? 1 : (periods > kMaxTickPeriods ? kMaxTickPeriods : periods);
    auto countDown = [periods](int16_t& timer) {
        timer = static_cast<int16_t>(timer > periods ? timer - periods : 0);
    };
    for (auto& s : t.rotors) {
        countDown(s.BrakeTimer);
        countDown(s.TurnTimer);
        countDown(s.StallTimer);
    }
    const uint32_t tick = ++drives.ticks;
    auto serve = [&](int slot) {
        RotorDrive& drive = drives.DriveFor(t, slot);
        RotorDrive*& last = drives.lastServed[static_cast<size_t>(slot - 1)];
        if (last && last != &drive) last->Release(t, slot);
        last = &drive;
        drive.Serve(t, slot, tick);
        ReleaseHeldMove(t, slot);
    };
    int served = t.ServedRotor < 1 ? 1 : (t.ServedRotor > kSlotCount ? kSlotCount : t.ServedRotor);
    // After a stand-still of the program every turn that has outlived its
    // time-out, and every running motor whose stall watch has run out, is
    // served now, not at its slot's turn in the round robin.
    if (periods > 1) {
        for (int n = 1; n <= kSlotCount; ++n) {
            const RotorSlot& s = t.Slot(n);
            const bool turning = s.TurnLeft || s.TurnRight;
            const bool stallDue = s.StallTime > 0 && s.MotorLines != 0 && s.StallTimer == 0;
            if (n != served && s.Enabled && turning && (s.TurnTimer <= 1 || stallDue)) serve(n);
        }
    }
    if (t.Slot(served).Enabled) serve(served);

    do {
        ++served;
    } while (served <= kSlotCount && !t.Slot(served).Enabled);
    t.ServedRotor = static_cast<int16_t>(served > kSlotCount ? 1 : served);
    drives.AfterTick(t);
}

void ResetRotorState(RotorTable& table, PortIo& ports) {
    for (auto& s : table.rotors) {
        s.SmoothInput = 0;
        s.OutState = 0;
        s.BrakeTimer = 0;
        s.TurnTimer = 0;
        s.TurnLeft = false;
        s.TurnRight = false;
        s.HasReading = false;
        s.MotorLines = 0;
        s.StallTimer = 0;
        s.StalledLeft = false;
        s.StalledRight = false;
        s.HeldMove = -1;
    }
    table.portsInUse = {table.InputPort, table.OutputPort, table.InitPort};
    // Port mode: the card is set up with the init bytes, in order.
    if (!table.UsePCIO && !table.UseCOM) WriteBytes(ports, table.portsInUse.init, table.InitBytes);
}

}  // namespace zrk
