// SPDX-License-Identifier: GPL-3.0-or-later
// Which I/O ports a copy of the program started with CAP_SYS_RAWIO may take.
// The addresses come from the user's settings file, which that user may
// write at will; the capability must not make that file a way to reach any
// port of the machine (the reset register among them). So with the
// capability only ports that the machine's administrator allows are taken:
// those listed in a file only root can change, or else the address ranges of
// parallel cards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

// The administrator's list: one address or range a line ("436-439",
// "$378-$37F", "888"), '#' starts a comment.
inline constexpr const char* kAllowedPortsFile = "/etc/zrk-rotator/ports";

struct PortRange {
    uint16_t first = 0;
    uint16_t last = 0;
    bool operator==(const PortRange&) const = default;
};

// The ranges taken when there is no list: the ISA 8255 card at 436 to 439
// (the settings' defaults) and the three ranges of PC parallel ports.
std::vector<PortRange> DefaultAllowedPorts();

// The ranges of a list's text; false, with the line and why in `error`,
// when a line is none of the forms above.
bool ParsePortList(std::string_view text, std::vector<PortRange>& ranges, std::string& error);

// The list in force: the file when it is a regular file that root owns and
// only root may write, in a folder of which the same holds; the default
// ranges when there is no such file. False, with the reason, when the file
// is there but cannot be trusted or read.
bool AllowedPorts(const std::string& file, std::vector<PortRange>& ranges, std::string& error);

// Whether every address lies in one of the ranges; the first that does not
// is named in `error`.
bool PortsAllowed(std::span<const uint16_t> addresses, std::span<const PortRange> ranges, const std::string& file,
                  std::string& error);

}  // namespace zrk
