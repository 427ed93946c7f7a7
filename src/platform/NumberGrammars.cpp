// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NumberGrammars.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

#include "platform/Text.h"

namespace zrk {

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
        const int digit = base == 16 ? HexDigitValue(text[i]) : IsDigit(text[i]) ? text[i] - '0' : -1;
        if (digit < 0) return std::nullopt;
        if (value < (kMin + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<double> ParseRotctlReal(std::string_view token) {
    std::array<char, 64> text{};
    if (token.empty() || token.size() >= text.size()) return std::nullopt;
    size_t n = 0;
    bool commaSeen = false;
    for (char c : token) {
        if (c == ',' && !commaSeen) {
            c = '.';
            commaSeen = true;
        }
        text[n++] = c;
    }
    const char* first = text.data();
    const char* last = text.data() + n;
    // from_chars takes a minus but no plus.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '+' || *first == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> ParseRotctlInteger(std::string_view token) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (first != last && *first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<int> ParseGs232Digits(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<double> ParseEasycommDecimal(std::string_view text) {
    std::array<char, 32> buffer{};
    if (text.empty() || text.size() >= buffer.size()) return std::nullopt;
    size_t n = 0;
    bool digits = false;
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '-' || c == '+') && i == 0) {
            if (c == '-') buffer[n++] = c;
            continue;
        }
        if ((c == '.' || c == ',') && !point) {
            point = true;
            c = '.';
        } else if (IsDigit(c)) {
            digits = true;
        } else {
            return std::nullopt;
        }
        buffer[n++] = c;
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(buffer.data(), buffer.data() + n, value, std::chars_format::fixed);
    if (ec != std::errc() || end != buffer.data() + n) return std::nullopt;
    return value;
}

std::optional<double> ParseLooseNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at])) ++at;
    // The number rebuilt with a decimal point, for from_chars.
    std::array<char, 32> digits{};
    size_t n = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-') digits[n++] = '-';
        ++at;
    }
    int whole = 0;
    int fraction = 0;
    bool anyDigit = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        anyDigit = true;
        // Leading zeros say nothing; more than six digits is no bearing.
        if (whole == 0 && text[at] == '0') continue;
        if (++whole > 6) return std::nullopt;
        digits[n++] = text[at];
    }
    if (whole == 0) digits[n++] = '0';
    if (at + 1 < text.size() && (text[at] == '.' || text[at] == ',') && IsDigit(text[at + 1])) {
        digits[n++] = '.';
        for (++at; at < text.size() && IsDigit(text[at]); ++at) {
            if (fraction < 9) digits[n++] = text[at];
            ++fraction;
            anyDigit = true;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + n, value);
    if (ec != std::errc() || ptr != digits.data() + n) return std::nullopt;
    return value;
}

std::optional<double> ParseJsonNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    const size_t digits = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == digits || (s[digits] == '0' && i > digits + 1)) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
        const size_t fraction = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == fraction) return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t exponent = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == exponent) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace zrk
