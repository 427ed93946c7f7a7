// SPDX-License-Identifier: GPL-3.0-or-later
// The PCIO item text on any bytes, for any card number: a reading is index 1
// or 2 and a value of 0 to 255, only for a text of at least nine characters
// that names the card; a command text reads back as its own fields.
#include <string>

#include "FuzzSupport.h"
#include "io/PcioText.h"
#include "platform/NumberGrammars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    if (size == 0) return 0;
    const uint8_t card = data[0];
    const std::string_view text = zrk::fuzz::AsText(data + 1, size - 1);

    const auto reading = zrk::ParsePcioItemText(text, card);
    if (reading) {
        Require(text.size() >= 9, "nine characters at least");
        Require(reading->index == 1 || reading->index == 2, "index 1 or 2");
        Require(reading->value >= 0 && reading->value <= 255, "value 0 to 255");
        // Control characters count as blanks; only the first nine count.
        std::string first(text.substr(0, 9));
        for (char& ch : first)
            if (static_cast<unsigned char>(ch) >= 1 && static_cast<unsigned char>(ch) <= 31) ch = ' ';
        Require(zrk::ParseTypedNumber(std::string_view(first).substr(0, 3)) == card, "names the card");
        Require(zrk::ParsePcioItemText(first + "tail", card).has_value(), "characters after nine do not count");
    }

    const uint8_t outByte = size > 1 ? data[1] : 0;
    const std::string command = zrk::BuildPcioCommandText(card, outByte);
    Require(command.size() == 9, "a command text of nine characters");
    Require(zrk::ParseTypedNumber(command.substr(0, 3)) == card && zrk::ParseTypedNumber(command.substr(3, 3)) == outByte &&
                command.substr(6) == "123",
            "card, byte and 123");
    return 0;
}
