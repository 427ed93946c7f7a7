// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include <algorithm>

namespace zrk {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
size_t Utf8CharacterLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so they end at the final 0, as stray
    // continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The size test must come first: it keeps byte(1) from reading past a character cut short.
    // Only the second byte has a narrowed range.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// Windows-1252 bytes 0x80 to 0x9F as Unicode; 0 where the code page has none.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& ch : upper) ch = UpperCase(ch);
    return upper;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower) ch = LowerCase(ch);
    return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerCase(x) == LowerCase(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    // Text made only of blanks is answered here, since substr would throw on npos.
    return first == std::string_view::npos ? std::string_view{} : TrimEnd(text.substr(first), blanks);
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = Utf8CharacterLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        char32_t code = byte;
        // 0x80 becomes U+20AC and three bytes, E2 82 AC; 0x81 has a 0 in the table, keeps its
        // number and becomes C2 81.
        if (byte >= 0x80 && byte <= 0x9F && kWindows1252High[byte - 0x80] != 0) code = kWindows1252High[byte - 0x80];
        AppendUtf8(out, code);
    }
    return out;
}

std::string_view CutBetweenCharacters(std::string_view utf8, size_t maxBytes) {
    size_t end = 0;
    while (end < utf8.size()) {
        // The minimum of 1 moves the loop past a malformed byte; a step of 0 would never end. With
        // "a" and a three-byte character, a limit of 3 keeps only "a", as 1 + 3 exceeds it.
        const size_t length = std::max<size_t>(1, Utf8CharacterLength(utf8.substr(end)));
        if (end + length > maxBytes) break;
        end += length;
    }
    return utf8.substr(0, end);
}

std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

std::string_view FirstCharacters(std::string_view utf8, size_t maxCharacters) {
    size_t end = 0;
    for (size_t n = 0; n < maxCharacters && end < utf8.size(); ++n)
        end += std::max<size_t>(1, Utf8CharacterLength(utf8.substr(end)));
    return utf8.substr(0, std::min(end, utf8.size()));
}

}  // namespace zrk
