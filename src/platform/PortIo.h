// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-wide access to the I/O ports of the parallel interface card. The
// rotor logic sees only this interface; the backends are the real card
// (x86 port I/O) and the simulated card.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zrk {

class PortIo {
public:
    virtual ~PortIo() = default;
    // servedSlot is the rotor slot (1 to 4) whose reading is wanted; the real
    // card ignores it, the simulated card answers for that slot's rotator.
    virtual uint8_t ReadByte(uint16_t address, int servedSlot) = 0;
    virtual void WriteByte(uint16_t address, uint8_t value) = 0;
};

// Every byte in order to one port.
inline void WriteBytes(PortIo& ports, uint16_t address, std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) ports.WriteByte(address, byte);
}

// Real card through x86 port I/O. Open() takes I/O permission for exactly the
// given addresses, then gives up CAP_SYS_RAWIO for good, so that no later
// change (settings dialog, remote client) can reach another port.
class HardwarePorts final : public PortIo {
public:
    // Returns false, with the reason in error, when no permission could be had;
    // the object then performs no port access at all.
    bool Open(uint16_t inputPort, uint16_t outputPort, uint16_t initPort, std::string& error);
    uint8_t ReadByte(uint16_t address, int servedSlot) override;
    void WriteByte(uint16_t address, uint8_t value) override;
    bool IsOpen() const { return open_; }

private:
    bool Permitted(uint16_t address) const;
    bool open_ = false;
    uint16_t ports_[3] = {0, 0, 0};
};

// Gives up CAP_SYS_RAWIO from every capability set of the process. Returns
// false with a reason when the kernel refuses.
bool DropRawIoCapability(std::string& error);

}  // namespace zrk
