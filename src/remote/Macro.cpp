// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Macro.h"

#include <vector>

#include "platform/Text.h"

namespace zrk {
namespace {

// Byte offsets where the code points of a UTF-8 text begin. A stray
// continuation byte at the start counts as a character of its own, so that
// no text, however malformed, is cut inside a character we counted.
std::vector<size_t> CharacterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 || starts.empty()) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

std::optional<Macro> ParseMacro(std::string_view firstLine) {
    const std::vector<size_t> starts = CharacterStarts(firstLine);
    if (starts.size() != kMacroLength || firstLine.front() != '1') return std::nullopt;
    return Macro{UpperCase(firstLine.substr(starts[1], starts[7] - starts[1])),
                 UpperCase(firstLine.substr(starts[7]))};
}

bool NameHoldsFragment(std::string_view name, std::string_view upperFragment) {
    return UpperCase(name).find(upperFragment) != std::string::npos;
}

}  // namespace zrk
