// SPDX-License-Identifier: GPL-3.0-or-later
// The typed-number syntax on any text, against a plain reading of the rule
// (leading blanks, an optional sign, decimal digits or "$" and hexadecimal
// digits, nothing after them, within 64 bits); then the go-to entry, which
// reads what the operator typed with it, on the same text.
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "control/RotorControl.h"
#include "locator/GoToEntry.h"
#include "locator/Locator.h"
#include "platform/NumberGrammars.h"

namespace {

std::optional<int64_t> ReadByTheRule(std::string_view text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    unsigned __int128 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        unsigned digit;
        if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        magnitude = magnitude * static_cast<unsigned>(base) + digit;
        if (magnitude > (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
    }
    if (negative) return static_cast<int64_t>(-static_cast<__int128>(magnitude));
    if (magnitude > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    const std::string_view text = zrk::fuzz::AsText(data, size);
    const std::optional<int64_t> number = zrk::ParseTypedNumber(text);
    Require(number == ReadByTheRule(text), "the number the rule gives");
    if (number) {
        Require(zrk::ParseTypedNumber(std::to_string(*number)) == number, "decimal round trip");
    }

    // The go-to entry without the library: a bearing only for an azimuth or
    // a locator, and a bearing that the selected slot can be sent to.
    zrk::RotorTable table;
    table.Slot(1).Name = "Beam";
    table.Slot(1).Enabled = true;
    table.Slot(1).RotationRange = 360;
    zrk::BuildCalibration(table);
    const std::string typed(text);
    const zrk::GoToDecision decision = zrk::DecideGoTo(typed, table);
    const bool azimuth = number && *number >= 0 && *number <= 360;
    // "LOCATOR LP" asks for the locator's long path.
    const std::optional<std::string> longPath = zrk::LongPathTarget(typed);
    const bool longPathLocator = !azimuth && zrk::CheckLocator(typed) != 0 && longPath &&
                                 zrk::CheckLocator(*longPath) == 0;
    Require(decision.bearing.has_value() == (azimuth || zrk::CheckLocator(typed) == 0 || longPathLocator),
            "bearing only when due");
    Require(decision.longPath == longPathLocator, "the long path only when asked for");
    Require(!decision.entryText, "no library answer without the library");
    if (decision.bearing) {
        Require(*decision.bearing >= 0 && *decision.bearing <= 360, "a bearing of 0 to 360 degrees");
        int16_t result = 0;
        uint16_t outByte = 0;
        uint16_t inByte = 0;
        zrk::RotorCommand(table, 1, zrk::kMove, static_cast<uint16_t>(*decision.bearing), result, outByte, inByte);
    }
    return 0;
}
