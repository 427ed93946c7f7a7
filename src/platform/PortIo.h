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
#include <utility>

#include <sys/types.h>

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

// Where the card's port locks live. Both hold one lock file per address,
// named zerodida-port-<address>.lock.
struct PortLockFolders {
    // Made at boot for root (a tmpfiles.d entry of the package) with mode
    // 2770 and the group whose members may drive the card, so that no other
    // user can take a lock there or make a lock file that others cannot use.
    std::string guarded = "/run/lock/zrk-rotator";
    // The folder every user can write to, where copies of the program from
    // before the guarded folder take their locks.
    std::string shared = "/run/lock";
    // The guarded folder's owner: a folder of anyone else is not taken for it.
    uid_t owner = 0;
};

// Locks, for the whole machine, the port addresses of the card a program
// drives, so that two programs never drive one card. Where the guarded
// folder exists, its lock (flock) decides; the shared folder's lock is taken
// as well for older copies, and where another user has spoilt that file so
// that it cannot be opened, the guarded lock alone goes on. Without the
// guarded folder (a copy run on a machine without the package) the shared
// folder's lock decides, as it did before. The holder named in a refusal is
// the one of the kernel's lock table, never what a file says.
class PortLocks {
public:
    explicit PortLocks(PortLockFolders folders = {}) : folders_(std::move(folders)) {}
    // False, with the reason in error ("... in use by process N"), when
    // another program holds one of the addresses or a lock file cannot be
    // used; nothing is held then. Without either folder there is nothing to lock.
    bool Take(std::span<const uint16_t> addresses, std::string& error);
    void Release();
    // After a Take that succeeded: what the locks do not cover and why (a
    // shared lock file left out, a guarded folder not taken for one); empty
    // when nothing is missing.
    const std::string& Note() const { return note_; }

private:
    PortLockFolders folders_;
    std::array<LockFile, 3> guarded_;
    std::array<LockFile, 3> shared_;
    std::string note_;
};

// Real card through x86 port I/O. Open() locks the given addresses (see
// PortLocks) and takes I/O permission for exactly them, then gives up
// CAP_SYS_RAWIO for good, so that no later change (settings dialog, remote
// client) can reach another port. The program opens it before any other
// thread exists; the permission is then every later thread's too.
class HardwarePorts final : public PortIo {
public:
    explicit HardwarePorts(PortLockFolders lockFolders = {}) : locks_(std::move(lockFolders)) {}
    // Returns false, with the reason in error, when no permission could be had;
    // the object then performs no port access at all.
    bool Open(uint16_t inputPort, uint16_t outputPort, uint16_t initPort, std::string& error);
    uint8_t ReadByte(uint16_t address, int servedSlot) override;
    void WriteByte(uint16_t address, uint8_t value) override;
    bool IsOpen() const { return open_; }
    // After Open: lock files of older copies that could not be taken (PortLocks::Note).
    const std::string& LockNote() const { return locks_.Note(); }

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
