// SPDX-License-Identifier: GPL-3.0-or-later
// The settings load on any file, and what the program then does with the
// settings it got: the load never fails, texts keep their limits, and with
// any settings, rotors sent anywhere and then stopped end with every motor
// line off on the simulated card.
#include <string>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "config/Settings.h"
#include "control/RotorControl.h"
#include "platform/Text.h"

namespace {

using zrk::RotorSlot;
using zrk::RotorTable;
using zrk::fuzz::Require;

// Sends every enabled slot somewhere, lets the card turn them for a while,
// then stops them all.
void TurnAndStop(RotorTable& t) {
    zrk::fuzz::CardRig rig(t);
    rig.Ticks(8);
    int16_t result = 0;
    uint16_t outByte = 0;
    uint16_t inByte = 0;
    for (int n = 1; n <= zrk::kSlotCount; ++n) {
        const auto range = static_cast<uint16_t>(t.Slot(n).RotationRange);
        const uint16_t targets[] = {static_cast<uint16_t>(range / 3), zrk::kMoveCwEnd, zrk::kMoveCcwEnd, 0, range};
        zrk::RotorCommand(t, static_cast<uint8_t>(n), zrk::kMove, targets[n], result, outByte, inByte);
        zrk::RotorCommand(t, static_cast<uint8_t>(n), zrk::kQuery, 0, result, outByte, inByte);
        zrk::RotorCommand(t, static_cast<uint8_t>(n), zrk::kTableLookup, static_cast<uint16_t>(n * 50), result,
                          outByte, inByte);
    }
    rig.Ticks(40);
    rig.StopAllAndCheck();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RotorTable table;
    zrk::LinkSettings links;
    {
        const zrk::fuzz::MemoryFile file(zrk::fuzz::AsText(data, size));
        zrk::LoadSettings(table, links, file.Path());
    }
    const auto atMost = [](const std::string& text, size_t characters) {
        return zrk::FirstCharacters(text, characters).size() == text.size();
    };
    Require(atMost(table.Locator, 6), "own locator of at most six characters");
    Require(atMost(table.Init, 255), "init text of at most 255 characters");
    Require(table.InitBytes.size() <= 255, "at most 255 init bytes");
    for (const RotorSlot& s : table.rotors) Require(atMost(s.Name, 10), "names of at most ten characters");
    TurnAndStop(table);
    return 0;
}
