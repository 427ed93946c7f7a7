// SPDX-License-Identifier: GPL-3.0-or-later
// The nine-character texts exchanged with the PCIO rack program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// Command text: card number and output byte, three decimal digits each,
// then the constant "123".
std::string BuildPcioCommandText(uint8_t card, uint8_t outByte);

struct PcioReading {
    int index;  // 1 or 2
    int value;  // 0 to 255
};

// Reads an item text for the given card: control characters count as blanks,
// only the first nine characters count; a text that does not fit gives nothing.
std::optional<PcioReading> ParsePcioItemText(std::string_view text, uint8_t card);

}  // namespace zrk
