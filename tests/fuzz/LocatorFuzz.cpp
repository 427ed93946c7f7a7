// SPDX-License-Identifier: GPL-3.0-or-later
// Locator and call syntax on any bytes: CheckLocator's answer matches the
// character classes, NormalizeCall always gives a seven-character key
// without a slash, and a bearing between any two texts is 0 to 359.
#include <string>

#include "FuzzSupport.h"
#include "locator/Locator.h"
#include "platform/Text.h"

namespace {

// Which position first breaks the locator classes, by the rule.
int FirstBadPosition(std::string_view text) {
    if (text.size() != 6) return -1;
    static constexpr const char* kClasses[6] = {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", "0123456789",
                                                "0123456789", "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"};
    for (size_t i = 0; i < 6; ++i) {
        char ch = text[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (std::string_view(kClasses[i]).find(ch) == std::string_view::npos)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    const std::string_view text = zrk::fuzz::AsText(data, size);

    Require(zrk::CheckLocator(text) == FirstBadPosition(text), "locator classes");

    const std::string upper = zrk::UpperCase(text);
    Require(upper.size() == text.size(), "upper-casing keeps the length");
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        Require(upper[i] == (ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch),
                "only a to z change");
    }

    const std::string key = zrk::NormalizeCall(text);
    Require(key.size() == 7, "a key of seven characters");
    Require(key.find('/') == std::string::npos, "no slash in a key");
    Require(key.find('\xFA') == std::string::npos, "byte 250 reads as a blank");
    Require(zrk::NormalizeCall(key) == key, "a key is its own key");

    // Own locator first, the target after it.
    const int own = zrk::LocatorBearing(text.substr(std::min<size_t>(6, size)), text.substr(0, 6));
    Require(own >= 0 && own <= 359, "a bearing of 0 to 359 degrees");
    const int back = zrk::LocatorBearing(text, "JO11SL");
    Require(back >= 0 && back <= 359, "a bearing of 0 to 359 degrees");
    return 0;
}
