// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "platform/PortIo.h"

namespace zrk {

void ControlTick(RotorTable& t, SlotDrives& drives) {
    for (auto& s : t.rotors) {
        if (s.BrakeTimer > 0) --s.BrakeTimer;
        if (s.TurnTimer > 0) --s.TurnTimer;
    }
    const uint32_t tick = ++drives.ticks;
    int served = t.ServedRotor < 1 ? 1 : (t.ServedRotor > kSlotCount ? kSlotCount : t.ServedRotor);
    if (t.Slot(served).Enabled) {
        RotorDrive& drive = drives.DriveFor(t, served);
        RotorDrive*& last = drives.lastServed[static_cast<size_t>(served - 1)];
        if (last && last != &drive) last->Release(t, served);
        last = &drive;
        drive.Serve(t, served, tick);
    }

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
    }
    table.portsInUse = {table.InputPort, table.OutputPort, table.InitPort};
    // Port mode: the card is set up with the init bytes, in order.
    if (!table.UsePCIO && !table.UseCOM) WriteBytes(ports, table.portsInUse.init, table.InitBytes);
}

}  // namespace zrk
