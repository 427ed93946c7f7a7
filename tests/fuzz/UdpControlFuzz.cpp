// SPDX-License-Identifier: GPL-3.0-or-later
// One datagram of the XML rotator protocol, any bytes. A datagram that does
// not parse changes no command; with AcceptRemote off nothing turns; every
// answer is "AZ:" or "EL:", a whole number and a carriage return; and the
// rotors it sent anywhere stop with every motor line off.
#include <string>
#include <vector>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "LoggerLinkFuzz.h"
#include "remote/UdpControlProtocol.h"

namespace {

using zrk::fuzz::Require;

void CheckAnswer(const std::string& a) {
    Require(a.size() >= 5 && (a.starts_with("AZ:") || a.starts_with("EL:")) && a.back() == '\r', "answer form");
    for (size_t i = 3; i + 1 < a.size(); ++i)
        Require((a[i] >= '0' && a[i] <= '9') || (i == 3 && a[i] == '-'), "a whole number in the answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the slot served and whether AcceptRemote is on.
    const int slot = data[0] % zrk::kSlotCount + 1;
    const bool acceptRemote = (data[0] & 0x10) != 0;
    const std::string_view datagram = zrk::fuzz::AsText(data + 1, size - 1);

    zrk::RotorTable table = zrk::fuzz::LoggerSlots(acceptRemote);
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);
    const zrk::RotorTable before = table;

    std::vector<std::string> answers;
    const bool parsed = zrk::UdpControlExecute(table, slot, datagram, answers);
    if (!parsed) {
        Require(answers.empty(), "no answer to a datagram that does not parse");
        Require(zrk::fuzz::SameCommands(table, before), "a datagram that does not parse changes nothing");
    }
    if (!acceptRemote) Require(zrk::fuzz::SameTurns(table, before), "nothing turns without AcceptRemote");
    for (const std::string& a : answers) CheckAnswer(a);

    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
