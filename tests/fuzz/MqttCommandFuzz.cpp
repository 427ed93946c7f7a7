// SPDX-License-Identifier: GPL-3.0-or-later
// A run of station bus commands, any bytes: each line is one message, its
// first byte the rotor level it came on (1 to 4, or another text), whether
// it was retained and whether AcceptRemote is on, the rest its payload.
// Every reply is one JSON object that names the rotor and says ok or what
// is wrong, with no control character and no markup in it; a command that
// is retained, malformed or refused changes no command of any slot; with
// AcceptRemote off nothing turns; the rotors it sent anywhere stop with
// every motor line off. The payload's reading is checked on its own too.
// A line whose first byte has its top bit set is another station's message
// instead ("topic<TAB>payload") for the station view, or the web page's
// command for another station: the board never follows more stations than
// it may, its JSON has no control character or markup, and a command read
// for the bus is one the bus reads.
#include <string>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "LoggerLinkFuzz.h"
#include "remote/MqttProtocol.h"
#include "remote/MqttStations.h"

namespace {

using zrk::fuzz::Require;

void CheckReply(const zrk::BusReply& r) {
    const std::string& j = r.json;
    Require(j.starts_with("{\"rotor\":") && j.ends_with("}"), "a reply is one object naming the rotor");
    Require((j.find("\"ok\":true") != std::string::npos) == r.carriedOut, "ok:true exactly when carried out");
    Require(r.carriedOut || j.find("\"error\":\"") != std::string::npos, "a refusal says what is wrong");
    for (const char c : j) {
        Require(static_cast<unsigned char>(c) >= 0x20, "no control character in a reply");
        Require(c != '<' && c != '>' && c != '&', "no markup in a reply");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrk::RotorTable table = zrk::fuzz::LoggerSlots(true);
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);

    static const char* const kRotors[] = {"1", "2", "3", "4", "0", "x", "", "12"};
    zrk::StationBoard board;
    board.SetOwnPrefix("own/a");
    board.SetSender([](const std::string&, int rotor, const std::string& payload) {
        Require(rotor >= 1 && rotor <= 4, "a rotor 1 to 4");
        Require(zrk::ReadBusCommand(payload).command.has_value(), "the bus reads what the board sends");
        return true;
    });
    std::string_view rest = zrk::fuzz::AsText(data, size);
    int messages = 0;
    while (!rest.empty() && messages++ < 32) {
        const auto line = zrk::fuzz::SplitAt(rest, '\n');
        rest = line.tail;
        if (line.head.empty()) continue;
        const auto control = static_cast<unsigned char>(line.head.front());
        const std::string_view payload = line.head.substr(1);

        if ((control & 0x80) != 0) {
            const auto part = zrk::fuzz::SplitAt(payload, '\t');
            board.Take(part.head, part.tail);
            if (const auto command = zrk::ReadStationCommand(payload)) board.Send(*command);
            Require(board.Stations().size() <= zrk::kMostOtherStations, "no more stations than the board follows");
            for (const char c : board.Json()) {
                Require(static_cast<unsigned char>(c) >= 0x20, "no control character in the board's JSON");
                Require(c != '<' && c != '>' && c != '&', "no markup in the board's JSON");
            }
            continue;
        }
        const zrk::BusCommandRead read = zrk::ReadBusCommand(payload);
        Require(read.command.has_value() == read.error.empty(), "a command, or why it is none");
        Require(read.command || !read.message.empty(), "a refusal has a sentence");

        table.AcceptRemote = (control & 0x10) != 0;
        zrk::BusCommandMessage m;
        m.rotor = kRotors[control % 8];
        m.payload = payload;
        m.retained = (control & 0x20) != 0;
        m.now = 1767300000;
        m.waitedSeconds = (control & 0x40) != 0 ? 6 : 0;
        const zrk::RotorTable before = table;
        const zrk::BusReply reply = zrk::CarryOutBusCommand(table, m);
        CheckReply(reply);
        if (!reply.carriedOut) Require(zrk::fuzz::SameCommands(table, before), "a refused command changes nothing");
        if (m.retained || m.waitedSeconds > 5 || !read.command)
            Require(!reply.carriedOut, "retained, late and malformed commands are never carried out");
        if (!table.AcceptRemote) Require(zrk::fuzz::SameTurns(table, before), "nothing turns without AcceptRemote");
        rig.Ticks(3);
    }
    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
