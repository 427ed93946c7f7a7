// SPDX-License-Identifier: GPL-3.0-or-later
// A remote macro on any bytes, the way the macro server handles one: its
// first line, the macro rule, then for each slot whose name holds the
// fragment the go-to entry and a move; the rotors turn for a while and
// then stop with every motor line off.
#include <string>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "control/RotorControl.h"
#include "locator/GoToEntry.h"
#include "platform/Text.h"
#include "remote/Macro.h"

namespace {

// Code points of a UTF-8 text, a stray continuation byte at the start
// counted as one.
size_t CodePoints(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || i == 0) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    const std::string_view received = zrk::fuzz::AsText(data, size);
    const std::string_view line = zrk::FirstLine(received);
    Require(received.substr(0, line.size()) == line, "the first line is where the text starts");
    Require(line.find_first_of("\r\n") == std::string_view::npos, "a first line holds no line break");

    const auto macro = zrk::ParseMacro(line);
    Require(macro.has_value() == (CodePoints(line) == zrk::kMacroLength && line[0] == '1'), "the macro rule");
    if (!macro) return 0;
    Require(CodePoints(macro->target) == 6 && CodePoints(macro->fragment) == 3, "six and three characters");
    // The two parts are the line after its first character (the "1" and any
    // stray continuation bytes after it), upper-cased.
    const std::string parts = macro->target + macro->fragment;
    Require(parts.size() < line.size() && zrk::UpperCase(line.substr(line.size() - parts.size())) == parts,
            "the line, upper-cased, in two parts");

    zrk::RotorTable table;
    const char* names[] = {"HF beam", "VHF yagi", "N/A", "2m"};
    for (int n = 1; n <= zrk::kSlotCount; ++n) {
        table.Slot(n).Name = names[n - 1];
        table.Slot(n).Enabled = table.Slot(n).Name != "N/A";
    }
    zrk::BuildCalibration(table);
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);
    for (int slot = 1; slot <= zrk::kSlotCount; ++slot) {
        if (!zrk::NameHoldsFragment(table.Slot(slot).Name, macro->fragment)) continue;
        table.SelectedRotor = static_cast<uint8_t>(slot);
        const zrk::GoToDecision decision = zrk::DecideGoTo(macro->target, table);
        if (!decision.bearing) continue;
        Require(*decision.bearing >= 0 && *decision.bearing <= 360, "a bearing of 0 to 360 degrees");
        int16_t result = 0;
        uint16_t outByte = 0;
        uint16_t inByte = 0;
        zrk::RotorCommand(table, static_cast<uint8_t>(slot), zrk::kMove, static_cast<uint16_t>(*decision.bearing),
                          result, outByte, inByte);
    }
    rig.Ticks(30);
    rig.StopAllAndCheck();
    return 0;
}
