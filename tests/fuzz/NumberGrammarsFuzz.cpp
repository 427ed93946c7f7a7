// SPDX-License-Identifier: GPL-3.0-or-later
// The number grammars on any text: every value read is finite, a number
// written back as its writers write it reads as itself, and where one grammar's
// syntax lies inside another's (GS-232 digits in the others, JSON, Easycomm
// and whole numbers in rotctl's real) both read the same value.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/NumberGrammars.h"

namespace {

using zrk::fuzz::Require;

std::string Shortest(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    Require(ec == std::errc(), "a double is written");
    return std::string(text, end);
}

// As a logger writes a bearing: no exponent, nine decimals.
std::string NineDecimals(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 9);
    Require(ec == std::errc(), "a double is written");
    return std::string(text, end);
}

void RequireFinite(std::optional<double> value, const char* what) {
    if (value) Require(std::isfinite(*value), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = zrk::fuzz::AsText(data, size);
    const std::optional<double> real = zrk::ParseRotctlReal(text);
    const std::optional<int> integer = zrk::ParseRotctlInteger(text);
    const std::optional<int> gs232 = zrk::ParseGs232Digits(text);
    const std::optional<double> easycomm = zrk::ParseEasycommDecimal(text);
    const std::optional<double> loose = zrk::ParseLooseNumber(text);
    const std::optional<double> json = zrk::ParseJsonNumber(text);
    const std::optional<int64_t> typed = zrk::ParseTypedNumber(text);

    RequireFinite(real, "a finite rotctl real");
    RequireFinite(easycomm, "a finite Easycomm decimal");
    RequireFinite(loose, "a finite loose number");
    RequireFinite(json, "a finite JSON number");

    if (gs232) {
        Require(*gs232 >= 0 && *gs232 <= 999, "three digits at most");
        Require(typed == *gs232 && integer == *gs232 && easycomm == *gs232 && real == *gs232 && loose == *gs232,
                "GS-232 digits read alike by every grammar that takes digits");
    }
    const bool rotctlSized = text.size() < 64;
    if (json && rotctlSized) Require(real == *json, "a JSON number is a rotctl real of the same value");
    if (easycomm) Require(real == *easycomm, "an Easycomm decimal is a rotctl real of the same value");
    if (integer && rotctlSized) Require(real == *integer, "a rotctl integer is a rotctl real of the same value");

    if (real) Require(zrk::ParseRotctlReal(Shortest(*real)) == *real, "a rotctl real reads back");
    if (json) Require(zrk::ParseJsonNumber(Shortest(*json)) == *json, "a JSON number reads back");
    if (typed) Require(zrk::ParseTypedNumber(std::to_string(*typed)) == *typed, "a typed number reads back");
    if (loose) {
        // Six whole digits and nine of the fraction are what it keeps.
        const std::optional<double> again = zrk::ParseLooseNumber(NineDecimals(*loose));
        Require(again.has_value() && std::abs(*again - *loose) <= 1e-9 * std::max(1.0, std::abs(*loose)),
                "a loose number reads back");
    }
    return 0;
}
