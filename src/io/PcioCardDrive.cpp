// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/PcioCardDrive.h"

#include "io/PcioText.h"

namespace zrk {

std::optional<uint8_t> PcioCardDrive::ReadInput(int slot) {
    // The rack delivers readings for slots 1 and 2 only; a slot 3 or 4
    // (PCIO switched on without a restart) keeps its last reading, and so
    // does a slot whose first reading has not come yet (it has none).
    if (slot > 2 || !exchange_.PcioInputTaken[static_cast<size_t>(slot - 1)]) return std::nullopt;
    return static_cast<uint8_t>(exchange_.PcioInput[static_cast<size_t>(slot - 1)]);
}

void PcioCardDrive::SwitchLines(RotorSlot& s, uint8_t lines, bool on) {
    uint8_t mask = 0;
    if (lines & kBrakeLine) mask |= s.BitReleaseBreak;
    if (lines & kLeftLine) mask |= s.Bitcw;
    if (lines & kRightLine) mask |= s.Bitccw;
    if (on) exchange_.PcioOut |= mask;
    else exchange_.PcioOut &= static_cast<uint8_t>(~mask);
}

std::string PcioCardDrive::TextFor(int slot) const {
    // The low two bits name the slot the byte is for.
    return BuildPcioCommandText(card_, static_cast<uint8_t>((exchange_.PcioOut & 252) | (slot & 3)));
}

void PcioCardDrive::PutOutputs(RotorSlot& s, int slot) {
    exchange_.PcioOut = static_cast<uint8_t>((exchange_.PcioOut & 252) | slot);
    s.PortByte = exchange_.PcioOut;
    exchange_.PcioSendText = BuildPcioCommandText(card_, exchange_.PcioOut);
}

}  // namespace zrk
