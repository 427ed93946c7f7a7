// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/PcioText.h"

#include <cstdio>

#include "platform/NumberGrammars.h"

namespace zrk {

std::string BuildPcioCommandText(uint8_t card, uint8_t outByte) {
    char text[16];
    // Both numbers are at most 255, so the text is nine characters and fits with its terminator:
    // card 1 and byte 130 give "001130123".
    std::snprintf(text, sizeof text, "%03u%03u123", unsigned{card}, unsigned{outByte});
    return text;
}

std::optional<PcioReading> ParsePcioItemText(std::string_view text, uint8_t card) {
    if (text.size() < 9) return std::nullopt;
    std::string s(text.substr(0, 9));
    for (char& ch : s) {
        const auto code = static_cast<unsigned char>(ch);
        // Code 0 is not replaced and reaches the number parser as it is.
        if (code >= 1 && code <= 31) ch = ' ';
    }
    const auto field = [&](size_t at) { return ParseTypedNumber(std::string_view(s).substr(at, 3)); };
    const auto cardField = field(0);
    // The fields start at 0, 3 and 6: for card 1, "001002255" gives index 2 and value 255.
    if (!cardField || *cardField != card) return std::nullopt;
    const auto index = field(3);
    if (!index || (*index != 1 && *index != 2)) return std::nullopt;
    const auto value = field(6);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    return PcioReading{static_cast<int>(*index), static_cast<int>(*value)};
}

}  // namespace zrk
