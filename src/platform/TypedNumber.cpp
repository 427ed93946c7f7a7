// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TypedNumber.h"

namespace zrk {

// Reads the text once from left to right, sign before "$", building the value below zero and
// turning its sign only at the end.
std::optional<int64_t> ParseTypedNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr int64_t kMin = INT64_MIN;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else return std::nullopt;
        // Tests before multiplying, so the next line cannot overflow. In decimal, after
        // -922337203685477580 a digit 8 passes and gives exactly kMin, while 9 makes the limit
        // -922337203685477579 and is refused.
        if (value < (kMin + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace zrk
