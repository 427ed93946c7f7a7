// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ZRK_HAVE_PORT_IO 1
#endif

#include "platform/PortIo.h"
#include "platform/PortPolicy.h"
#include "platform/Privilege.h"

namespace zrk {

// Opens a card's three I/O ports for this process and then gives up the right to open more. Open
// has PortLocks take a lock file per port, asks the kernel for each port with ioperm, and drops
// CAP_SYS_RAWIO whether or not that worked. The order matters: granting a port needs the
// capability, but a port already granted stays usable without it. ReadByte and WriteByte compare
// the address with the opened ports first, because a port instruction outside the granted ones
// would raise a fault instead of returning.
bool DropRawIoCapability(std::string& error) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    // 0 names the calling thread; threads it starts later begin with the reduced sets.
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        error = std::string("cannot read capabilities: ") + std::strerror(errno);
        return false;
    }
    // The sets are arrays of 32-bit words: capability 17 is bit 17 of word 0.
    const unsigned word = CAP_SYS_RAWIO / 32;
    const uint32_t bit = 1u << (CAP_SYS_RAWIO % 32);
    data[word].effective &= ~bit;
    // Without the permitted bit the thread cannot raise the effective one again.
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) {
        error = std::string("cannot drop CAP_SYS_RAWIO: ") + std::strerror(errno);
        return false;
    }
    // Also from the ambient and bounding sets where the kernel lets us, so
    // that no program started later can have it back.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_RAWIO, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
    return true;
}

bool HardwarePorts::Open(uint16_t inputPort, uint16_t outputPort, uint16_t initPort, std::string& error) {
    ports_[0] = inputPort;
    ports_[1] = outputPort;
    ports_[2] = initPort;
    open_ = false;
#ifdef ZRK_HAVE_PORT_IO
    // With the capability the addresses of the user's own file are taken
    // only where the administrator allows them.
    std::vector<PortRange> allowed;
    open_ = !StartedWithRaisedPrivilege() ||
            (AllowedPorts(kAllowedPortsFile, allowed, error) && PortsAllowed(ports_, allowed, kAllowedPortsFile, error));
    if (open_) open_ = locks_.Take(ports_, error);
    for (uint16_t port : ports_) {
        if (!open_) break;
        if (ioperm(port, 1, 1) != 0) {
            error = "no access to I/O port " + std::to_string(port) + ": " + std::strerror(errno) +
                    " (give the program the capability with: setcap cap_sys_rawio+ep zerodida)";
            open_ = false;
            break;
        }
    }
    if (!open_) {
        for (uint16_t port : ports_) ioperm(port, 1, 0);
        locks_.Release();
    }
#else
    error = "direct port I/O is available on x86 machines only";
#endif
    std::string dropError;
    if (!DropRawIoCapability(dropError) && open_) {
        // Keeping the capability would leave every port of the machine in
        // reach; refuse the card instead.
#ifdef ZRK_HAVE_PORT_IO
        for (uint16_t port : ports_) ioperm(port, 1, 0);
#endif
        locks_.Release();
        error = dropError;
        open_ = false;
    }
    return open_;
}

bool HardwarePorts::Permitted(uint16_t address) const {
    return open_ && (address == ports_[0] || address == ports_[1] || address == ports_[2]);
}

uint8_t HardwarePorts::ReadByte(uint16_t address, int /*servedSlot*/) {
#ifdef ZRK_HAVE_PORT_IO
    if (Permitted(address)) return inb(address);
#else
    (void)address;
#endif
    // No card, or an address changed after start: like a bus with nothing on it.
    return 0xFF;
}

void HardwarePorts::WriteByte(uint16_t address, uint8_t value) {
#ifdef ZRK_HAVE_PORT_IO
    if (Permitted(address)) outb(value, address);
#else
    (void)address;
    (void)value;
#endif
}

}  // namespace zrk
