// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/PortCardDrive.h"

#include "platform/PortIo.h"

namespace zrk {

std::optional<uint8_t> PortCardDrive::ReadInput(int slot) { return ports_.ReadByte(plan_.inputPort, slot); }

// Changes only OutState; nothing reaches the port until an output byte is written.
void PortCardDrive::SwitchLines(RotorSlot& s, uint8_t lines, bool on) {
    if (on) s.OutState |= lines;
    else s.OutState &= static_cast<uint8_t>(~lines);
}

void PortCardDrive::PutOutputs(RotorSlot& s, int) { WriteOutput(s.PortByte); }

void PortCardDrive::WriteOutput(uint8_t portByte) {
    ports_.WriteByte(plan_.outputPort, portByte);
    if (plan_.again && !plan_.initBytes.empty()) {
        ports_.WriteByte(plan_.outputPort, portByte);
        WriteBytes(ports_, plan_.initPort, plan_.initBytes);
        ports_.WriteByte(plan_.outputPort, portByte);
    }
}

void PortCardDrive::Release(RotorTable& table, int slot) {
    RotorSlot& s = table.Slot(slot);
    // A slot with no lines on causes no port write.
    if (s.OutState == 0) return;
    // The card latches the lines per slot: without this the motor would go
    // on running there.
    SwitchOff(table, slot);
}

void PortCardDrive::SwitchOff(RotorTable& table, int slot) {
    RotorSlot& s = table.Slot(slot);
    // With OutState cleared, a later Release returns early unless lines were switched on again.
    s.OutState = 0;
    s.MotorLines = 0;
    // The slot number less one goes in from bit 4 up, with bit 7 set, before the XOR: slot 3 gives
    // 32 | 128 = 160, which a mask of 255 turns into 95.
    s.PortByte = static_cast<uint8_t>((((slot - 1) << 4) | 128) ^ table.MaskXOROutput);
    WriteOutput(s.PortByte);
}

}  // namespace zrk
