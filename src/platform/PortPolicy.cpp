// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PortPolicy.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/NumberGrammars.h"

namespace zrk {
namespace {

std::optional<uint16_t> Address(std::string_view text) {
    const std::optional<int64_t> value = ParseTypedNumber(Trim(text));
    if (!value || *value < 0 || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// Owned by root and writable by no one else.
bool OnlyRootMayChange(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

std::vector<PortRange> DefaultAllowedPorts() { return {{436, 439}, {0x278, 0x27F}, {0x378, 0x37F}, {0x3BC, 0x3BF}}; }

bool ParsePortList(std::string_view text, std::vector<PortRange>& ranges, std::string& error) {
    ranges.clear();
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        if (Trim(line).empty()) continue;
        const size_t dash = line.find('-');
        const std::optional<uint16_t> first = Address(line.substr(0, dash));
        const std::optional<uint16_t> last = dash == std::string_view::npos ? first : Address(line.substr(dash + 1));
        if (!first || !last || *last < *first) {
            error = "line " + std::to_string(lineNumber) + " is no port address or range: " +
                    Printable(Trim(line));
            return false;
        }
        ranges.push_back({*first, *last});
    }
    return true;
}

bool AllowedPorts(const std::string& file, std::vector<PortRange>& ranges, std::string& error) {
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0) {
        ranges = DefaultAllowedPorts();
        return true;
    }
    struct stat folder {};
    const std::string folderPath = FolderOf(file);
    if (!S_ISREG(st.st_mode) || !OnlyRootMayChange(st) || stat(folderPath.c_str(), &folder) != 0 ||
        !OnlyRootMayChange(folder)) {
        error = file + " is not a regular file that only root may change";
        return false;
    }
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        error = "cannot read " + file;
        return false;
    }
    if (text.str().size() > 64 * 1024) {
        error = file + " is too large";
        return false;
    }
    if (!ParsePortList(text.str(), ranges, error)) {
        error = file + ": " + error;
        return false;
    }
    return true;
}

bool PortsAllowed(std::span<const uint16_t> addresses, std::span<const PortRange> ranges, const std::string& file,
                  std::string& error) {
    for (const uint16_t address : addresses) {
        bool inside = false;
        for (const PortRange& r : ranges) inside = inside || (address >= r.first && address <= r.last);
        if (!inside) {
            error = "I/O port " + std::to_string(address) +
                    " is not among the ports the program may take with CAP_SYS_RAWIO (the parallel-card ranges, or "
                    "the list in " + file + ")";
            return false;
        }
    }
    return true;
}

}  // namespace zrk
