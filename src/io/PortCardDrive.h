// SPDX-License-Identifier: GPL-3.0-or-later
// The card on the ports of the parallel interface: the served slot's
// reading from the input port, its output byte to the output port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "control/CardDrive.h"

namespace zrk {

class PortIo;

// Where and how the card is driven.
struct PortPlan {
    uint16_t inputPort = 436;
    uint16_t outputPort = 438;
    uint16_t initPort = 439;
    // Sent to the init port after every output byte when again is set.
    std::span<const uint8_t> initBytes;
    bool again = false;
};

class PortCardDrive final : public CardDrive {
public:
    explicit PortCardDrive(PortIo& ports) : ports_(ports) {}
    void SetPlan(const PortPlan& plan) { plan_ = plan; }

    // A slot handed to another drive with lines on gets its idle byte.
    void Release(RotorTable& table, int slot) override;
    // Writes the slot's idle byte whatever its lines are now.
    void SwitchOff(RotorTable& table, int slot);

protected:
    std::optional<uint8_t> ReadInput(int slot) override;
    void SwitchLines(RotorSlot& s, uint8_t lines, bool on) override;
    void PutOutputs(RotorSlot& s, int slot) override;

private:
    // The byte, and with again (and init bytes present) the byte again, the
    // init bytes, and the byte a third time.
    void WriteOutput(uint8_t portByte);

    PortIo& ports_;
    PortPlan plan_;
};

}  // namespace zrk
