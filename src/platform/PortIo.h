// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-wide access to the I/O ports of the parallel interface card. The
// rotor logic sees only this interface; the backends are the real card
// (x86 port I/O) and the simulated card.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/LockFile.h"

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

// Locks, for the whole machine, the port addresses of the card a program
// drives, so that two programs never drive one card: one lock file per
// address in a folder every user can write to (/run/lock), made so that
// every user can take it.
class PortLocks {
public:
    explicit PortLocks(std::string folder = "/run/lock") : folder_(std::move(folder)) {}
    // False, with the reason in error ("... in use by process N"), when
    // another program holds one of the addresses or a lock file cannot be
    // used; nothing is held then. Without the folder there is nothing to lock.
    bool Take(std::span<const uint16_t> addresses, std::string& error);
    void Release();

private:
    std::string folder_;
    std::array<LockFile, 3> locks_;
};

// Real card through x86 port I/O. Open() locks the given addresses (see
// PortLocks) and takes I/O permission for exactly them, then gives up
// CAP_SYS_RAWIO for good, so that no later change (settings dialog, remote
// client) can reach another port. The program opens it before any other
// thread exists; the permission is then every later thread's too.
class HardwarePorts final : public PortIo {
public:
    explicit HardwarePorts(std::string lockFolder = "/run/lock") : locks_(std::move(lockFolder)) {}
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
    PortLocks locks_;
};

// Gives up CAP_SYS_RAWIO from every capability set of the calling thread
// (the whole process while it has one thread). Returns false with a reason
// when the kernel refuses.
bool DropRawIoCapability(std::string& error);

}  // namespace zrk
