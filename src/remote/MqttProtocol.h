// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus: what the program says and takes on an MQTT broker, in
// plain C++ without a socket. Under the station prefix (MqttTopic):
//   <prefix>/status            "online", retained; the broker's will: "offline"
//   <prefix>/station           retained JSON: the station's name and locator
//   <prefix>/rotor/<N>/state   retained JSON per enabled slot
//   <prefix>/rotor/<N>/command {"azimuth":200}, {"goto":"JN35AA LP"},
//                              {"stop":true}, each with an optional "sent"
//   <prefix>/rotor/<N>/reply   the verdict on each command
// A command goes through the steering facade (control/Steering.h) and the
// window's go-to decision, as the web page's do; a move is taken only while
// AcceptRemote is on, as for the loggers' links, a stop always. A command
// that was retained, or is older than kBusCommandMaxAge, moves nothing.
// MqttLink.h carries all this to and from the broker.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/RotorTable.h"

namespace zrk {

// The oldest command carried out: its "sent" time, or the time it waited
// inside the program, further back than this drops it.
constexpr std::chrono::seconds kBusCommandMaxAge{5};
// A slot's state goes out at most this often while it changes ...
constexpr std::chrono::milliseconds kBusStateShortestGap{200};
// ... and at least this often while it does not.
constexpr std::chrono::seconds kBusStateRefresh{30};
// The longest command payload read; a longer one is refused unread.
constexpr std::size_t kMaxBusCommandBytes = 1024;
// The longest station prefix, in bytes.
constexpr std::size_t kMaxBusPrefixBytes = 200;
// The first level of the prefix when MqttTopic is empty; the host name follows.
constexpr std::string_view kBusPrefixRoot = "zrk-rotator/";

// A scalar value of a flat JSON object.
struct FlatJsonValue {
    enum class Kind { Number, String, True, False, Null, Other };
    Kind kind = Kind::Other;
    double number = 0;
    std::string text;  // a String's text, its escapes decoded
};
struct FlatJsonMember {
    std::string key;
    FlatJsonValue value;
};
// The members of a JSON object whose values are numbers, strings (UTF-8,
// without NUL), true, false or null, in their order, at most 16 of them;
// nothing for anything else (an array or an object as a value included).
std::optional<std::vector<FlatJsonMember>> ReadFlatJsonObject(std::string_view text);

// The broker MqttBroker names.
struct BrokerAddress {
    // An IP address as text (IpAddress::Text) or a host name.
    std::string host;
    uint16_t port = 1883;
    // The host is a loopback address (or "localhost").
    bool loopback = false;
    friend bool operator==(const BrokerAddress&, const BrokerAddress&) = default;
};

// "host:port", "host", "[v6]:port" or a bare IPv6 address. The host is an IP
// address as ListenAddress.h reads it, or a host name (letters, digits and
// hyphens in dot-separated labels, its last label not all digits, so that
// "127.1" is no name); the port is 1 to 65535 and, when left out, 1883, or
// 8883 with `tls`. Nothing, and the message in `error`, for anything else.
std::optional<BrokerAddress> ReadBrokerAddress(std::string_view text, bool tls, std::string* error);

// The station prefix: MqttTopic as set, or kBusPrefixRoot plus `hostName`
// when it is empty; a trailing '/' is dropped. Nothing, and the message in
// `error`, for a prefix that is empty, longer than kMaxBusPrefixBytes, not
// UTF-8, holds a control character, '+' or '#', or begins with '$' or '/'.
std::optional<std::string> StationPrefix(std::string_view setting, std::string_view hostName, std::string* error);

// The topics of a station prefix.
std::string StatusTopic(std::string_view prefix);
std::string StationTopic(std::string_view prefix);
std::string StateTopic(std::string_view prefix, int slot);
std::string ReplyTopic(std::string_view prefix, std::string_view rotor);
// The filter the program subscribes its commands with: <prefix>/rotor/+/command.
std::string CommandFilter(std::string_view prefix);
// The rotor level of a command topic, nothing for any other topic.
std::optional<std::string_view> CommandTopicRotor(std::string_view prefix, std::string_view topic);
// Whether a command's MQTT 5 response topic is one the reply may go to: not
// empty, no wildcard, not the broker's own ('$') and no command topic (a
// reply never lands where it would be read as a command). Otherwise the
// reply goes to the reply topic.
bool UsableResponseTopic(std::string_view topic);

// What a command's payload asks for.
struct BusCommand {
    enum class Kind { Azimuth, GoTo, Stop };
    Kind kind = Kind::Stop;
    double azimuth = 0;  // Azimuth: degrees, as sent
    std::string target;  // GoTo: what the window's go-to entry would take
    // The "sent" time, in seconds since the Unix epoch; none when not given.
    std::optional<double> sent;
};

// A payload read, or why it is none: `error` a word a program can test,
// `message` a sentence for a person.
struct BusCommandRead {
    std::optional<BusCommand> command;
    std::string error;
    std::string message;
};

// A JSON object of exactly one of "azimuth" (a number), "goto" (a string)
// and "stop" (true), and at most one "sent" (a number); blanks between the
// parts, as JSON allows them. Anything else is refused with what is wrong.
BusCommandRead ReadBusCommand(std::string_view payload);

// One command message as it reached the program.
struct BusCommandMessage {
    std::string_view rotor;    // the level of its topic between rotor/ and /command
    std::string_view payload;
    bool retained = false;     // the sender published it retained
    double now = 0;            // this machine's clock, seconds since the Unix epoch
    double waitedSeconds = 0;  // how long it waited in the program for its turn
    // The MQTT 5 message expiry left when it reached the program, seconds;
    // none when the sender set none.
    std::optional<double> expirySeconds;
};

// The reply to a command: JSON for <prefix>/rotor/<N>/reply.
struct BusReply {
    std::string json;
    // A move or stop went to the rotor.
    bool carriedOut = false;
};

// Carries out one command through the steering facade and says how it went:
// {"rotor":1,"command":"azimuth","ok":true,"azimuth":200,"moving":true}, or
// {"rotor":1,"ok":false,"error":"locked","message":"…"}. Nothing moves for
// a retained, late, malformed or unknown command, or one for a slot that
// is not enabled.
BusReply CarryOutBusCommand(RotorTable& table, const BusCommandMessage& message);

// A slot's state as <prefix>/rotor/<N>/state carries it:
// {"rotor":1,"name":…,"heading":144,"target":null,"turning":false,
//  "locked":false,"stalled":false,"noReading":false,"range":360,
//  "centerSouth":true,"elevationRotor":null}.
std::string BusStateJson(RotorTable& table, int slot);
// The station as <prefix>/station carries it: {"name":…,"locator":…}, and
// "latitude" and "longitude" when they are set. Its rotors are the states
// under its prefix.
std::string BusStationJson(const RotorTable& table, std::string_view name);
// The station's name: the last level of its prefix.
std::string_view BusStationName(std::string_view prefix);

// When a slot's state goes out: at once when it changed, but no sooner
// than kBusStateShortestGap after the last one, and again after
// kBusStateRefresh when nothing changed.
class BusStatePacer {
public:
    using Clock = std::chrono::steady_clock;
    // Whether `json` is to go out for `slot` now; if so, it counts as sent.
    bool Take(int slot, const std::string& json, Clock::time_point now);
    // Everything goes out at the next Take (after a new connection).
    void Forget();

private:
    struct Sent {
        std::string json;
        Clock::time_point at{};
        bool any = false;
    };
    std::array<Sent, kSlotCount> sent_{};
};

}  // namespace zrk
