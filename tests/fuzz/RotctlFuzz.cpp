// SPDX-License-Identifier: GPL-3.0-or-later
// The network command line parser fed any byte stream, as one connection
// delivers it, each pause ended as it comes. However the stream is cut into
// reads, the replies and the commands given are the same; a reply holds no
// byte that could confuse a line-based client; and the rotors the stream
// sent anywhere stop with every motor line off.
#include <chrono>
#include <string>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "RemoteSlots.h"
#include "remote/RotctlProtocol.h"

namespace {

using zrk::RotorTable;
using zrk::fuzz::Require;

void CheckReply(std::string_view reply) {
    for (char ch : reply) {
        const auto byte = static_cast<unsigned char>(ch);
        Require(byte != '\r' && byte != '\0', "no carriage return or zero byte in a reply");
        Require(byte >= 0x20 || ch == '\n' || ch == '\t', "no control byte in a reply");
    }
    // A status begins a line (an argument echoed in the extended form may
    // say "RPRT" too, but never at the start of a line).
    for (std::string_view rest = reply; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.starts_with("RPRT ")) continue;
        const std::string_view code = line.substr(5);
        Require(code == "0" || code == "-1" || code == "-6" || code == "-9" || code == "-11", "a known status code");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the slot the connection serves; the rest is the stream.
    const int slot = data[0] % zrk::kSlotCount + 1;
    const std::string_view stream = zrk::fuzz::AsText(data + 1, size - 1);

    RotorTable table = zrk::fuzz::RemoteSlots();
    zrk::fuzz::CardRig rig(table);
    rig.Ticks(8);

    // The stream in one read, and in reads of one to eight bytes.
    RotorTable copy = table;
    zrk::LineSession whole = zrk::RotctlSession(table, slot);
    zrk::LineSession pieces = zrk::RotctlSession(copy, slot);
    std::string wholeReply;
    std::string piecesReply;
    bool wholeOpen = whole.Feed(stream, wholeReply);
    bool piecesOpen = true;
    for (size_t at = 0, i = 0; at < stream.size(); ++i) {
        const size_t length = std::min<size_t>(static_cast<uint8_t>(stream[i % stream.size()]) % 8 + 1,
                                                stream.size() - at);
        piecesOpen = pieces.Feed(stream.substr(at, length), piecesReply);
        at += length;
    }
    // A \pause holds the rest of the stream: both end it, as the server does
    // once the pause has lasted, and run what was held.
    for (int pauses = 0; whole.Paused() && pauses < 64; ++pauses) {
        Require(pieces.Paused() && pieces.PauseLength() == whole.PauseLength(), "the same pause however cut");
        Require(whole.PauseLength() <= std::chrono::seconds(zrk::kRotctlLongestPause), "a pause within bounds");
        wholeOpen = whole.Resume(wholeReply);
        piecesOpen = pieces.Resume(piecesReply);
    }
    Require(wholeOpen == piecesOpen && wholeOpen == whole.Open(), "the connection ends alike");
    Require(wholeReply == piecesReply, "the same replies however the stream is cut");
    Require(zrk::fuzz::SameCommands(table, copy), "the same commands however the stream is cut");
    CheckReply(wholeReply);

    rig.Ticks(40);
    rig.StopAllAndCheck();
    return 0;
}
