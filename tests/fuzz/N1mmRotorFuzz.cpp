// SPDX-License-Identifier: GPL-3.0-or-later
// One datagram of the contest loggers' rotor broadcast, any bytes, then the
// heading reports. A datagram that does not parse changes no command; with
// AcceptRemote off nothing turns; a report is a slot's name, " @ " and its
// heading times ten; and the rotors it sent anywhere stop with every motor
// line off.
#include <string>
#include <vector>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "LoggerLinkFuzz.h"
#include "remote/N1mmRotorProtocol.h"

using zrk::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool acceptRemote = (data[0] & 1) != 0;
    const std::string_view datagram = zrk::fuzz::AsText(data + 1, size - 1);

    zrk::RotorTable table = zrk::fuzz::LoggerSlots(acceptRemote);
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);
    const zrk::RotorTable before = table;

    zrk::N1mmRotorSession session(table);
    if (!session.Execute(datagram)) Require(zrk::fuzz::SameCommands(table, before), "a datagram that does not parse changes nothing");
    if (!acceptRemote) Require(zrk::fuzz::SameTurns(table, before), "nothing turns without AcceptRemote");

    std::vector<std::string> reports;
    for (double now : {0.0, 0.5, 1.0, 16.0}) {
        rig.Ticks(4);
        session.DueReports(now, reports);
    }
    for (const std::string& r : reports) {
        const size_t at = r.find(" @ ");
        Require(at != std::string::npos && at > 0, "a report names its rotor");
        const std::string heading = r.substr(at + 3);
        Require(!heading.empty() && heading.size() <= 4 && heading.back() == '0', "heading times ten");
        for (char c : heading) Require(c >= '0' && c <= '9', "the heading in digits");
    }

    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
