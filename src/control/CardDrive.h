// SPDX-License-Identifier: GPL-3.0-or-later
// A slot driven through the parallel card's lines: the control tick reads
// the 8-bit heading, smooths it and sequences the brake-release and motor
// lines itself. What differs between the card on ports and the card through
// the PCIO rack is where the reading comes from and where the lines go: the
// hooks below.
#pragma once

#include <cstdint>
#include <optional>

#include "control/RotorDrive.h"

namespace zrk {

// The slot's lines, as the bits of OutState.
constexpr uint8_t kBrakeLine = 1;
constexpr uint8_t kLeftLine = 2;
constexpr uint8_t kRightLine = 4;

class CardDrive : public RotorDrive {
public:
    void Serve(RotorTable& table, int slot, uint32_t tick) final;
    bool AtRest(const RotorSlot& slot) const final;

protected:
    // The served slot's reading before the input mask; none: the slot keeps
    // its last reading.
    virtual std::optional<uint8_t> ReadInput(int slot) = 0;
    // Switches the given lines of the slot on or off.
    virtual void SwitchLines(RotorSlot& s, uint8_t lines, bool on) = 0;
    // Puts the served slot's outputs out; s.PortByte holds its output byte.
    virtual void PutOutputs(RotorSlot& s, int slot) = 0;

private:
    // Switches lines through SwitchLines and keeps the slot's MotorLines.
    void Switch(RotorSlot& s, uint8_t lines, bool on);
};

}  // namespace zrk
