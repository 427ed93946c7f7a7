// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated serial controllers fed any byte stream, as the terminal
// delivers it. However the stream is cut into reads, the replies and the
// commands given are the same; every reply line has one of the forms the
// controller answers in; and the rotors the stream sent anywhere stop with
// every motor line off.
#include <string>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "RemoteSlots.h"
#include "Version.h"
#include "remote/ControllerEmulation.h"

namespace {

using zrk::EmulatedController;
using zrk::RotorTable;
using zrk::fuzz::Require;

bool Digits(std::string_view text, size_t count) {
    if (text.size() != count) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "+0ddd", "+0ddd+0ddd", "AZ=ddd", "EL=ddd", "AZ=ddd  EL=ddd" or "?>".
bool Gs232Line(std::string_view line) {
    if (line == "?>") return true;
    if (line.size() == 5 || line.size() == 10)
        return line.substr(0, 2) == "+0" && Digits(line.substr(2, 3), 3) &&
               (line.size() == 5 || (line.substr(5, 2) == "+0" && Digits(line.substr(7, 3), 3)));
    if (line.size() == 6) return (line.starts_with("AZ=") || line.starts_with("EL=")) && Digits(line.substr(3), 3);
    return line.size() == 14 && line.starts_with("AZ=") && Digits(line.substr(3, 3), 3) &&
           line.substr(6, 5) == "  EL=" && Digits(line.substr(11), 3);
}

// One value of an Easycomm answer: "AZ123.0", "EL45.0", and for Easycomm
// III the registers "GS1", "GE0" and the version "VE...".
bool EasycommValue(std::string_view value, bool easycommThree) {
    if (easycommThree && value.starts_with("VE")) return value.substr(2) == zrk::kVersion;
    if (easycommThree && (value.starts_with("GS") || value.starts_with("GE")))
        return value.size() > 2 && Digits(value.substr(2), value.size() - 2);
    if (!(value.starts_with("AZ") || value.starts_with("EL")) || !value.ends_with(".0")) return false;
    const std::string_view number = value.substr(2, value.size() - 4);
    return !number.empty() && Digits(number, number.size());
}

// Values such as "AZ123.0 EL45.0", one blank between them; or, for
// Easycomm III, an alarm "AL" and printable text.
bool EasycommLine(std::string_view line, bool easycommThree) {
    if (easycommThree && line.starts_with("AL")) {
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        return line.size() > 2;
    }
    for (std::string_view rest = line;;) {
        const size_t blank = rest.find(' ');
        if (!EasycommValue(rest.substr(0, blank), easycommThree)) return false;
        if (blank == std::string_view::npos) return true;
        rest.remove_prefix(blank + 1);
    }
}

void CheckReply(std::string_view reply, EmulatedController controller) {
    const bool easycomm = controller == EmulatedController::Easycomm2 || controller == EmulatedController::Easycomm3;
    const std::string_view end = easycomm ? "\n" : "\r\n";
    while (!reply.empty()) {
        const size_t at = reply.find(end);
        Require(at != std::string_view::npos, "every reply line is ended");
        const std::string_view line = reply.substr(0, at);
        Require(easycomm ? EasycommLine(line, controller == EmulatedController::Easycomm3) : Gs232Line(line),
                "a reply line in the controller's form");
        reply.remove_prefix(at + end.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the controller and the slot; the rest is the stream.
    constexpr EmulatedController kControllers[] = {EmulatedController::Gs232a, EmulatedController::Gs232b,
                                                   EmulatedController::Easycomm2, EmulatedController::Easycomm3};
    const EmulatedController controller = kControllers[data[0] % 4];
    const int slot = data[0] / 4 % zrk::kSlotCount + 1;
    const std::string_view stream = zrk::fuzz::AsText(data + 1, size - 1);

    RotorTable table = zrk::fuzz::RemoteSlots();
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);

    // The stream in one read, and in reads of one to eight bytes.
    RotorTable copy = table;
    zrk::LineSession whole = zrk::ControllerSession(table, controller, slot);
    zrk::LineSession pieces = zrk::ControllerSession(copy, controller, slot);
    std::string wholeReply;
    std::string piecesReply;
    whole.Feed(stream, wholeReply);
    for (size_t at = 0, i = 0; at < stream.size(); ++i) {
        const size_t length = std::min<size_t>(static_cast<uint8_t>(stream[i % stream.size()]) % 8 + 1,
                                                stream.size() - at);
        pieces.Feed(stream.substr(at, length), piecesReply);
        at += length;
    }
    Require(wholeReply == piecesReply, "the same replies however the stream is cut");
    Require(zrk::fuzz::SameCommands(table, copy), "the same commands however the stream is cut");
    CheckReply(wholeReply, controller);

    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
