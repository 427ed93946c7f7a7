// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/MqttStations.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "platform/Text.h"
#include "remote/MqttProtocol.h"
#include "remote/WebApi.h"

namespace zrk {
namespace {

constexpr std::string_view kRotorLevel = "/rotor/";

const FlatJsonValue* Field(const std::vector<FlatJsonMember>& members, std::string_view key) {
    for (const FlatJsonMember& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

std::optional<int> WholeNumber(const FlatJsonValue* v, double lowest, double highest) {
    if (v == nullptr || v->kind != FlatJsonValue::Kind::Number) return std::nullopt;
    if (!(v->number >= lowest && v->number <= highest)) return std::nullopt;
    return static_cast<int>(std::lround(v->number));
}

bool Flag(const FlatJsonValue* v) { return v != nullptr && v->kind == FlatJsonValue::Kind::True; }

std::string Text(const FlatJsonValue* v, std::size_t most) {
    if (v == nullptr || v->kind != FlatJsonValue::Kind::String) return {};
    return std::string(FirstCharacters(v->text, most));
}

std::optional<double> Degrees(const FlatJsonValue* v, double limit) {
    if (v == nullptr || v->kind != FlatJsonValue::Kind::Number || !(std::abs(v->number) <= limit)) return std::nullopt;
    return v->number;
}

std::string Number(std::optional<int> n) { return n ? std::to_string(*n) : std::string("null"); }
const char* Bool(bool b) { return b ? "true" : "false"; }

// The members written again as JSON, strings escaped as every answer's are.
std::string FlatJson(const std::vector<FlatJsonMember>& members) {
    std::string json = "{";
    for (const FlatJsonMember& m : members) {
        if (json.size() > 1) json += ',';
        json += JsonString(m.key) + ":";
        switch (m.value.kind) {
        case FlatJsonValue::Kind::Number: {
            char text[40];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, m.value.number);
            json += ec == std::errc() ? std::string(text, end) : std::string("null");
            break;
        }
        case FlatJsonValue::Kind::String: json += JsonString(m.value.text); break;
        case FlatJsonValue::Kind::True: json += "true"; break;
        case FlatJsonValue::Kind::False: json += "false"; break;
        default: json += "null"; break;
        }
    }
    return json + "}";
}

}  // namespace

std::optional<StationFilter> ReadStationFilter(std::string_view setting, std::string* error) {
    std::string filter(Trim(setting));
    while (!filter.empty() && filter.back() == '/') filter.pop_back();
    const auto fail = [&](std::string_view why) -> std::optional<StationFilter> {
        if (error) *error = "Station bus: MqttStation \"" + Printable(filter) + "\" " + std::string(why);
        return std::nullopt;
    };
    if (filter.empty()) return fail("is empty.");
    if (filter.size() > kMaxBusPrefixBytes) return fail("is too long.");
    if (!IsUtf8(filter)) return fail("is not UTF-8.");
    if (filter.front() == '$' || filter.front() == '/') return fail("begins with '$' or '/'.");
    for (std::size_t i = 0; i < filter.size(); ++i) {
        const char c = filter[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("holds a control character.");
        if (c == '#') return fail("holds a '#': name the stations' level with '+', as in zrk-rotator/+.");
        if (c == '+' && ((i > 0 && filter[i - 1] != '/') || (i + 1 < filter.size() && filter[i + 1] != '/')))
            return fail("has a '+' that is not a whole level.");
    }
    return StationFilter{filter + "/status", filter + "/station", filter + "/rotor/+/state"};
}

std::optional<StationTopicPlace> ReadStationTopic(std::string_view topic) {
    for (const auto& [ending, what] : {std::pair{std::string_view("/status"), 0}, std::pair{std::string_view("/station"), -1}}) {
        if (topic.size() > ending.size() && topic.ends_with(ending))
            return StationTopicPlace{topic.substr(0, topic.size() - ending.size()), what};
    }
    constexpr std::string_view kState = "/state";
    if (!topic.ends_with(kState)) return std::nullopt;
    std::string_view rest = topic.substr(0, topic.size() - kState.size());
    if (rest.size() < kRotorLevel.size() + 2) return std::nullopt;
    const char digit = rest.back();
    rest.remove_suffix(1);
    if (digit < '1' || digit > '4' || !rest.ends_with(kRotorLevel)) return std::nullopt;
    rest.remove_suffix(kRotorLevel.size());
    if (rest.empty()) return std::nullopt;
    return StationTopicPlace{rest, digit - '0'};
}

std::optional<StationCommand> ReadStationCommand(std::string_view body) {
    const std::optional<std::vector<FlatJsonMember>> members = ReadFlatJsonObject(body);
    if (!members) return std::nullopt;
    StationCommand c;
    const FlatJsonValue* station = Field(*members, "station");
    if (station == nullptr || station->kind != FlatJsonValue::Kind::String || station->text.empty()) return std::nullopt;
    c.station = station->text;
    const std::optional<int> rotor = WholeNumber(Field(*members, "rotor"), 1, 4);
    if (!rotor || Field(*members, "rotor")->number != *rotor) return std::nullopt;
    c.rotor = *rotor;
    // The rest is the command itself, as the bus reads it.
    std::vector<FlatJsonMember> rest;
    for (const FlatJsonMember& m : *members)
        if (m.key != "station" && m.key != "rotor") rest.push_back(m);
    std::string payload = FlatJson(rest);
    if (!ReadBusCommand(payload).command || ReadBusCommand(payload).command->sent) return std::nullopt;
    c.payload = std::move(payload);
    return c;
}

bool StationBoard::Take(std::string_view topic, std::string_view payload) {
    const std::optional<StationTopicPlace> at = ReadStationTopic(topic);
    if (!at || at->prefix == own_ || payload.size() > kMaxBusCommandBytes) return false;
    auto it = stations_.find(at->prefix);
    if (payload.empty()) {
        // A retained message cleared.
        if (it == stations_.end()) return false;
        if (at->what > 0) it->second.rotors.erase(at->what);
        if (at->what == 0) it->second.online = false;
        if (at->what == 0 || (it->second.rotors.empty() && !it->second.online)) stations_.erase(it);
        ++version_;
        return true;
    }
    std::optional<std::vector<FlatJsonMember>> members;
    if (at->what != 0) {
        members = ReadFlatJsonObject(payload);
        if (!members) return false;
    } else if (payload != "online" && payload != "offline") {
        return false;
    }
    if (it == stations_.end()) {
        if (stations_.size() >= kMostOtherStations) return false;
        it = stations_.emplace(std::string(at->prefix), OtherStation{}).first;
        it->second.name = std::string(BusStationName(at->prefix));
    }
    OtherStation& s = it->second;
    if (at->what == 0) {
        s.online = payload == "online";
    } else if (at->what < 0) {
        if (std::string name = Text(Field(*members, "name"), 64); !name.empty()) s.name = std::move(name);
        s.locator = Text(Field(*members, "locator"), 6);
        s.latitude = Degrees(Field(*members, "latitude"), 90);
        s.longitude = Degrees(Field(*members, "longitude"), 180);
        if (!s.latitude || !s.longitude) s.latitude = s.longitude = std::nullopt;
    } else {
        OtherRotor& r = s.rotors[at->what];
        r.name = Text(Field(*members, "name"), 32);
        r.heading = WholeNumber(Field(*members, "heading"), -360, 1000);
        r.target = WholeNumber(Field(*members, "target"), -360, 1000);
        r.turning = Flag(Field(*members, "turning"));
        r.locked = Flag(Field(*members, "locked"));
        r.stalled = Flag(Field(*members, "stalled"));
        r.range = WholeNumber(Field(*members, "range"), 0, 1000).value_or(360);
        r.centerSouth = !Field(*members, "centerSouth") || Flag(Field(*members, "centerSouth"));
    }
    ++version_;
    return true;
}

void StationBoard::TakeReply(const std::string& prefix, int rotor, std::string reply) {
    const auto s = stations_.find(prefix);
    if (s == stations_.end()) return;
    const auto r = s->second.rotors.find(rotor);
    if (r == s->second.rotors.end()) return;
    const std::optional<std::vector<FlatJsonMember>> members = ReadFlatJsonObject(reply);
    if (!members) return;
    r->second.reply = FlatJson(*members);
    ++version_;
}

void StationBoard::Refused(const std::string& prefix, int rotor) {
    const auto s = stations_.find(prefix);
    if (s == stations_.end()) return;
    const auto r = s->second.rotors.find(rotor);
    if (r == s->second.rotors.end()) return;
    r->second.refused = true;
    r->second.reply = "{\"rotor\":" + std::to_string(rotor) +
                      ",\"ok\":false,\"error\":\"not_authorized\",\"message\":\"The broker does not let this user "
                      "steer that rotor.\"}";
    ++version_;
}

void StationBoard::Clear() {
    if (stations_.empty()) return;
    stations_.clear();
    ++version_;
}

bool StationBoard::Send(const StationCommand& command) {
    if (!sender_) return false;
    const auto s = stations_.find(command.station);
    if (s == stations_.end() || !s->second.rotors.contains(command.rotor)) return false;
    return sender_(command.station, command.rotor, command.payload);
}

std::string StationBoard::Json() const {
    std::string json = "{\"stations\":[";
    bool firstStation = true;
    for (const auto& [prefix, s] : stations_) {
        if (!std::exchange(firstStation, false)) json += ',';
        json += "{\"station\":" + JsonString(prefix) + ",\"name\":" + JsonString(s.name) +
                ",\"locator\":" + JsonString(s.locator) + ",\"online\":" + Bool(s.online) + ",\"rotors\":[";
        bool firstRotor = true;
        for (const auto& [n, r] : s.rotors) {
            if (!std::exchange(firstRotor, false)) json += ',';
            json += "{\"rotor\":" + std::to_string(n) + ",\"name\":" + JsonString(r.name) +
                    ",\"heading\":" + Number(r.heading) + ",\"target\":" + Number(r.target) +
                    ",\"turning\":" + Bool(r.turning) + ",\"locked\":" + Bool(r.locked) +
                    ",\"stalled\":" + Bool(r.stalled) + ",\"range\":" + std::to_string(r.range) +
                    ",\"centerSouth\":" + Bool(r.centerSouth) + ",\"steerable\":" + Bool(CanSend() && !r.refused) +
                    ",\"reply\":" + (r.reply.empty() ? std::string("null") : r.reply) + "}";
        }
        json += "]}";
    }
    return json + "]}";
}

}  // namespace zrk
