// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/MqttProtocol.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "control/MoveRules.h"
#include "control/Steering.h"
#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"
#include "remote/ListenAddress.h"
#include "remote/WebApi.h"

namespace zrk {
namespace {

constexpr std::string_view kJsonBlanks = " \t\r\n";
constexpr uint16_t kPlainPort = 1883;
constexpr uint16_t kTlsPort = 8883;

// A host name as DNS spells it: labels of letters, digits and hyphens (none
// at either end of a label), 1 to 63 bytes each, 253 in all, the last
// label not all digits.
bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.back() == '.') name.remove_suffix(1);
    bool lastAllDigits = true;
    while (true) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        lastAllDigits = true;
        for (const char c : label) {
            if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
            if (!IsDigit(c)) lastAllDigits = false;
        }
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return !lastAllDigits;
}

std::optional<uint16_t> ReadPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// The value at the front of `s`, taken off; Other (and `s` left empty) for
// anything but a number, a string, true, false or null.
FlatJsonValue TakeJsonValue(std::string_view& s) {
    FlatJsonValue v;
    if (s.empty()) return v;
    if (s.front() == '"') {
        std::optional<std::string> text = TakeJsonString(s);
        if (!text) {
            s = {};
            return v;
        }
        v.kind = FlatJsonValue::Kind::String;
        v.text = std::move(*text);
        return v;
    }
    for (const auto& [word, kind] : {std::pair{std::string_view("true"), FlatJsonValue::Kind::True},
                                     std::pair{std::string_view("false"), FlatJsonValue::Kind::False},
                                     std::pair{std::string_view("null"), FlatJsonValue::Kind::Null}}) {
        if (s.starts_with(word)) {
            s.remove_prefix(word.size());
            v.kind = kind;
            return v;
        }
    }
    // A number runs to the next blank, comma or brace.
    const std::size_t end = s.find_first_of(" \t\r\n,}");
    const std::string_view token = s.substr(0, end);
    if (const std::optional<double> number = ParseJsonNumber(token)) {
        v.kind = FlatJsonValue::Kind::Number;
        v.number = *number;
        s.remove_prefix(token.size());
        return v;
    }
    s = {};
    return v;
}

BusCommandRead Refused(std::string error, std::string message) {
    BusCommandRead r;
    r.error = std::move(error);
    r.message = std::move(message);
    return r;
}

// The commands a payload may hold, one row each: the field, the kind of
// value it takes, how it fills the command.
struct CommandField {
    std::string_view key;
    FlatJsonValue::Kind takes;
    BusCommand::Kind kind;
    std::string_view wrongValue;
};

constexpr CommandField kCommandFields[] = {
    {"azimuth", FlatJsonValue::Kind::Number, BusCommand::Kind::Azimuth, "\"azimuth\" takes a number of degrees."},
    {"goto", FlatJsonValue::Kind::String, BusCommand::Kind::GoTo,
     "\"goto\" takes a text: an azimuth, a locator or a call, \" LP\" after it for the long path."},
    {"stop", FlatJsonValue::Kind::True, BusCommand::Kind::Stop, "\"stop\" takes true."},
};

constexpr std::string_view kCommandShape =
    "A command is {\"azimuth\": degrees}, {\"goto\": \"locator or call\"} or {\"stop\": true}, "
    "with an optional \"sent\" time in seconds since 1970.";

std::string ErrorJson(std::string_view rotorField, std::string_view error, std::string_view message) {
    return "{\"rotor\":" + std::string(rotorField) + ",\"ok\":false,\"error\":" + JsonString(error) +
           ",\"message\":" + JsonString(message) + "}";
}

std::string_view KindName(BusCommand::Kind kind) {
    switch (kind) {
    case BusCommand::Kind::Azimuth: return "azimuth";
    case BusCommand::Kind::GoTo: return "goto";
    case BusCommand::Kind::Stop: return "stop";
    }
    return {};
}

// The enabled slot a rotor level names ("1" to "4"), or 0.
int SlotOf(const RotorTable& table, std::string_view rotor) {
    if (rotor.size() != 1 || rotor[0] < '1' || rotor[0] > '0' + kSlotCount) return 0;
    const int slot = rotor[0] - '0';
    return table.Slot(slot).Enabled ? slot : 0;
}

// The move error word of a refusal.
std::string_view RefusalWord(MoveVerdict verdict) {
    switch (verdict) {
    case MoveVerdict::Disabled: return "no_such_rotor";
    case MoveVerdict::Locked: return "locked";
    case MoveVerdict::Closing: return "closing";
    case MoveVerdict::OutOfRange: return "out_of_range";
    case MoveVerdict::NoReading: return "no_reading";
    case MoveVerdict::Stalled: return "stalled";
    case MoveVerdict::Ok:
    case MoveVerdict::TooShort: break;
    }
    return {};
}

}  // namespace

// The members of a JSON object of scalar values, in their order; nothing
// for anything else (an array or an object as a value included).
std::optional<std::vector<FlatJsonMember>> ReadFlatJsonObject(std::string_view body) {
    std::string_view s = Trim(body, kJsonBlanks);
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return std::nullopt;
    s = Trim(s.substr(1, s.size() - 2), kJsonBlanks);
    std::vector<FlatJsonMember> members;
    while (!s.empty()) {
        if (!members.empty()) {
            if (s.front() != ',') return std::nullopt;
            s = Trim(s.substr(1), kJsonBlanks);
        }
        std::optional<std::string> key = TakeJsonString(s);
        if (!key) return std::nullopt;
        s = Trim(s, kJsonBlanks);
        if (s.empty() || s.front() != ':') return std::nullopt;
        s = Trim(s.substr(1), kJsonBlanks);
        FlatJsonValue value = TakeJsonValue(s);
        if (value.kind == FlatJsonValue::Kind::Other) return std::nullopt;
        s = Trim(s, kJsonBlanks);
        members.push_back({std::move(*key), std::move(value)});
        if (members.size() > 16) return std::nullopt;
    }
    return members;
}

std::optional<BrokerAddress> ReadBrokerAddress(std::string_view text, bool tls, std::string* error) {
    const std::string_view given = Trim(text);
    std::string_view host = given;
    std::optional<std::string_view> portText;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close != std::string_view::npos && close + 1 < host.size()) {
            // Anything but ":port" after the bracket is refused below.
            portText = host[close + 1] == ':' ? host.substr(close + 2) : std::string_view();
            host = host.substr(0, close + 1);
        }
    } else if (const std::size_t colon = host.find(':');
               colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
        portText = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    const auto fail = [&](const std::string& why) -> std::optional<BrokerAddress> {
        if (error) *error = "Station bus: MqttBroker " + Quoted(given) + " " + why;
        return std::nullopt;
    };
    BrokerAddress b;
    b.port = tls ? kTlsPort : kPlainPort;
    if (portText) {
        const std::optional<uint16_t> port = ReadPort(*portText);
        if (!port) return fail("names no port from 1 to 65535 after the host.");
        b.port = *port;
    }
    if (const std::optional<IpAddress> ip = ReadIpAddress(host)) {
        if (ip->family == IpAddress::Family::Every) return fail("names every interface, not a broker.");
        b.host = ip->Text();
        b.loopback = ip->IsLoopback();
        return b;
    }
    if (!IsHostName(host)) return fail("is neither an IP address nor a host name (host:port).");
    b.host = std::string(host);
    return b;
}

std::optional<std::string> StationPrefix(std::string_view setting, std::string_view hostName, std::string* error) {
    std::string prefix = Trim(setting).empty() ? std::string(kBusPrefixRoot) + std::string(hostName)
                                               : std::string(Trim(setting));
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    const auto fail = [&](std::string_view why) -> std::optional<std::string> {
        if (error) *error = "Station bus: the topic prefix " + Quoted(prefix) + " " + std::string(why);
        return std::nullopt;
    };
    if (prefix.empty() || prefix == Trim(kBusPrefixRoot, "/")) return fail("is empty: set MqttTopic.");
    if (prefix.size() > kMaxBusPrefixBytes) return fail("is too long.");
    if (!IsUtf8(prefix)) return fail("is not UTF-8.");
    for (const char c : prefix) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("holds a control character.");
        if (c == '+' || c == '#') return fail("holds a wildcard ('+' or '#').");
    }
    if (prefix.front() == '$') return fail("begins with '$', which the broker keeps for itself.");
    if (prefix.front() == '/') return fail("begins with '/'.");
    return prefix;
}

std::string StatusTopic(std::string_view prefix) { return std::string(prefix) + "/status"; }
std::string StationTopic(std::string_view prefix) { return std::string(prefix) + "/station"; }
std::string StateTopic(std::string_view prefix, int slot) {
    return std::string(prefix) + "/rotor/" + std::to_string(slot) + "/state";
}
std::string ReplyTopic(std::string_view prefix, std::string_view rotor) {
    return std::string(prefix) + "/rotor/" + std::string(rotor) + "/reply";
}
std::string CommandFilter(std::string_view prefix) { return std::string(prefix) + "/rotor/+/command"; }

std::optional<std::string_view> CommandTopicRotor(std::string_view prefix, std::string_view topic) {
    constexpr std::string_view kRotor = "/rotor/";
    constexpr std::string_view kCommand = "/command";
    if (!topic.starts_with(prefix)) return std::nullopt;
    topic.remove_prefix(prefix.size());
    if (!topic.starts_with(kRotor) || !topic.ends_with(kCommand)) return std::nullopt;
    topic.remove_prefix(kRotor.size());
    if (topic.size() < kCommand.size()) return std::nullopt;
    topic.remove_suffix(kCommand.size());
    if (topic.find('/') != std::string_view::npos) return std::nullopt;
    return topic;
}

bool UsableResponseTopic(std::string_view topic) {
    return !topic.empty() && topic.size() <= 4 * kMaxBusPrefixBytes && topic.front() != '$' &&
           topic.find_first_of("+#") == std::string_view::npos && !topic.ends_with("/command") && topic != "command" &&
           IsUtf8(topic);
}

BusCommandRead ReadBusCommand(std::string_view payload) {
    if (payload.size() > kMaxBusCommandBytes) return Refused("too_large", "The command is too long.");
    const std::optional<std::vector<FlatJsonMember>> members = ReadFlatJsonObject(payload);
    if (!members) return Refused("bad_json", "The command is not a JSON object of plain values. " + std::string(kCommandShape));
    BusCommand command;
    const CommandField* chosen = nullptr;
    bool sentSeen = false;
    for (const FlatJsonMember& m : *members) {
        if (m.key == "sent") {
            if (std::exchange(sentSeen, true)) return Refused("bad_command", "\"sent\" is given twice.");
            if (m.value.kind != FlatJsonValue::Kind::Number)
                return Refused("bad_command", "\"sent\" takes a number of seconds since 1970.");
            command.sent = m.value.number;
            continue;
        }
        const CommandField* field = nullptr;
        for (const CommandField& row : kCommandFields)
            if (row.key == m.key) field = &row;
        if (field == nullptr)
            return Refused("unknown_command", "There is no command " + JsonString(m.key) + ". " + std::string(kCommandShape));
        if (chosen != nullptr) return Refused("bad_command", "A message carries one command only.");
        if (m.value.kind != field->takes) return Refused("bad_command", std::string(field->wrongValue));
        chosen = field;
        command.kind = field->kind;
        if (field->kind == BusCommand::Kind::Azimuth) command.azimuth = m.value.number;
        if (field->kind == BusCommand::Kind::GoTo) command.target = m.value.text;
    }
    if (chosen == nullptr) return Refused("no_command", "The message holds no command. " + std::string(kCommandShape));
    if (command.kind == BusCommand::Kind::GoTo && Trim(command.target).empty())
        return Refused("bad_command", "\"goto\" takes a text: an azimuth, a locator or a call.");
    BusCommandRead r;
    r.command = std::move(command);
    return r;
}

BusReply CarryOutBusCommand(RotorTable& table, const BusCommandMessage& message) {
    BusReply reply;
    const int slot = SlotOf(table, message.rotor);
    const std::string rotorField = slot != 0 ? std::to_string(slot) : JsonString(message.rotor);
    const auto refuse = [&](std::string_view error, std::string_view text) {
        reply.json = ErrorJson(rotorField, error, text);
        return reply;
    };
    if (message.retained)
        return refuse("retained",
                      "A retained command is never carried out: it would turn the rotor again at every start. "
                      "Publish commands without the retain flag, and clear this one with an empty retained message.");
    if (slot == 0) return refuse("no_such_rotor", "Rotor " + Printable(message.rotor) + " is not an enabled rotor.");
    const BusCommandRead read = ReadBusCommand(message.payload);
    if (!read.command) return refuse(read.error, read.message);
    const BusCommand& command = *read.command;
    const double maxAge = static_cast<double>(kBusCommandMaxAge.count());
    if (command.sent) {
        const double age = message.now - *command.sent;
        if (!(age <= maxAge))
            return refuse("too_old", "The command was sent more than " + std::to_string(kBusCommandMaxAge.count()) +
                                         " s ago; it is dropped.");
        if (age < -maxAge)
            return refuse("clock_ahead", "The command's \"sent\" time lies more than " +
                                             std::to_string(kBusCommandMaxAge.count()) +
                                             " s ahead of this machine's clock; it is dropped.");
    }
    if (message.expirySeconds && message.waitedSeconds > *message.expirySeconds)
        return refuse("expired", "The command's message expiry ran out while it waited for its turn; it is dropped.");
    if (message.waitedSeconds > maxAge)
        return refuse("too_old", "The command waited more than " + std::to_string(kBusCommandMaxAge.count()) +
                                     " s for its turn; it is dropped.");

    const std::string head = "{\"rotor\":" + rotorField + ",\"command\":" + JsonString(KindName(command.kind));
    if (command.kind == BusCommand::Kind::Stop) {
        Stop(table, slot);
        reply.carriedOut = true;
        reply.json = head + ",\"ok\":true,\"stopped\":true}";
        return reply;
    }
    if (!table.AcceptRemote)
        return refuse("remote_off", "Moves from other programs are off here (AcceptRemote); only stops are taken.");

    std::string extra;
    int azimuth = 0;
    if (command.kind == BusCommand::Kind::Azimuth) {
        const std::optional<uint16_t> whole = WholeDegrees(command.azimuth, Axis::Azimuth);
        if (!whole)
            return refuse("out_of_range",
                          "The azimuth must lie from 0 to " + std::to_string(table.Slot(slot).RotationRange) + ".");
        azimuth = *whole;
    } else {
        GoToDecision d;
        try {
            d = DecideGoTo(command.target, table);
        } catch (const LibraryError& e) {
            std::error_code ignored;
            return refuse("library_error", LibraryProblem(e, std::filesystem::current_path(ignored).string()));
        }
        if (!d.bearing) return refuse(d.entryText ? "call_not_found" : "unknown_target", d.problem);
        azimuth = *d.bearing;
        extra = ",\"target\":" + JsonString(command.target) + ",\"locator\":" +
                (d.stationLocator ? JsonString(*d.stationLocator) : std::string("null")) +
                ",\"longPath\":" + (d.longPath ? "true" : "false");
    }
    // A move too short to be needed still goes to the rotor, as the web
    // page's: a turn under way then ends near the heading.
    const MoveVerdict verdict = Steer(table, slot, static_cast<uint16_t>(azimuth));
    if (!Taken(verdict)) return refuse(RefusalWord(verdict), RefusalText(table, slot, verdict, azimuth) + ".");
    reply.carriedOut = true;
    reply.json = head + ",\"ok\":true,\"azimuth\":" + std::to_string(azimuth) + extra + ",\"moving\":" +
                 (verdict == MoveVerdict::Ok ? "true" : "false") + "}";
    return reply;
}

std::string BusStateJson(RotorTable& table, int slot) {
    const RotorSlot& s = table.Slot(slot);
    const bool turning = Turning(s);
    const int partner = ElevationPartner(table, slot);
    std::string json = "{\"rotor\":" + std::to_string(slot) + ",\"name\":" + JsonString(s.Name);
    const std::optional<int16_t> heading = s.HasReading ? HeadingOf(table, slot) : std::nullopt;
    json += ",\"heading\":" + (heading ? std::to_string(*heading) : std::string("null"));
    json += ",\"target\":" + (turning ? std::to_string(s.MoveAzimuth) : std::string("null"));
    json += std::string(",\"turning\":") + (turning ? "true" : "false");
    json += std::string(",\"locked\":") + (s.Lock ? "true" : "false");
    json += std::string(",\"stalled\":") + (s.StalledLeft || s.StalledRight ? "true" : "false");
    json += std::string(",\"noReading\":") + (s.HasReading ? "false" : "true");
    json += ",\"range\":" + std::to_string(s.RotationRange);
    json += std::string(",\"centerSouth\":") + (s.CenterSouth ? "true" : "false");
    json += ",\"elevationRotor\":" + (partner != 0 ? std::to_string(partner) : std::string("null")) + "}";
    return json;
}

std::string BusStationJson(const RotorTable& table, std::string_view name) {
    std::string json = "{\"name\":" + JsonString(name) + ",\"locator\":" + JsonString(table.Locator);
    if (table.Latitude && table.Longitude) {
        // Whatever the locale: "." before the fraction.
        const auto degrees = [](double value) {
            char text[32];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
            return ec == std::errc() ? std::string(text, end) : std::string("null");
        };
        json += ",\"latitude\":" + degrees(*table.Latitude) + ",\"longitude\":" + degrees(*table.Longitude);
    }
    return json + "}";
}

std::string_view BusStationName(std::string_view prefix) {
    const std::size_t slash = prefix.rfind('/');
    return slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
}

bool BusStatePacer::Take(int slot, const std::string& json, Clock::time_point now) {
    Sent& s = sent_[static_cast<std::size_t>(slot - 1)];
    const bool due = !s.any || (json != s.json ? now - s.at >= kBusStateShortestGap : now - s.at >= kBusStateRefresh);
    if (!due) return false;
    s.json = json;
    s.at = now;
    s.any = true;
    return true;
}

void BusStatePacer::Forget() { sent_ = {}; }

}  // namespace zrk
