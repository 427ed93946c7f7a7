// SPDX-License-Identifier: GPL-3.0-or-later
// The station view: the other copies of the program on the station bus
// that MqttStation names (a topic filter of station prefixes, such as
// "zrk-rotator/+"), as their retained status, station and rotor states tell
// them, for the map and the web page. Plain C++ on the event loop: the bus's
// thread keeps only the latest message of each topic, and the link hands
// them here after each tick. Commands for another copy's rotors go out
// through the link (SetSender); the broker's ACL alone decides whether
// this user may send them: a command it refuses marks that rotor as not
// steerable from here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// Other stations followed at most; messages of further ones are dropped.
constexpr std::size_t kMostOtherStations = 64;

// The topics a station filter is subscribed with: <filter>/status,
// <filter>/station and <filter>/rotor/+/state. Nothing, and the message in
// `error`, for a filter that is empty, longer than the prefixes may be, not
// UTF-8, holds a control character or a '#', has a '+' that is not a whole
// level, or begins with '$' or '/'.
struct StationFilter {
    std::string status;
    std::string station;
    std::string states;
};
std::optional<StationFilter> ReadStationFilter(std::string_view setting, std::string* error);

// Where a message of the station subscriptions belongs: the station's
// prefix and what the topic holds (0 for status, -1 for station, the
// rotor's number for its state); nothing for any other topic.
struct StationTopicPlace {
    std::string_view prefix;
    int what = 0;
};
std::optional<StationTopicPlace> ReadStationTopic(std::string_view topic);

struct OtherRotor {
    std::string name;
    std::optional<int> heading;  // none until the rotor has a reading
    std::optional<int> target;   // while it turns
    bool turning = false;
    bool locked = false;
    bool stalled = false;
    int range = 360;
    bool centerSouth = true;
    // The broker refused a command for it from this user.
    bool refused = false;
    // The last verdict on a command sent from here (its reply), empty for none.
    std::string reply;
};

struct OtherStation {
    std::string name;
    std::string locator;
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool online = false;
    std::map<int, OtherRotor> rotors;  // by slot number, 1 to 4
};

// A command of the web page for another station's rotor, read from its
// body: {"station":"zrk-rotator/b","rotor":1} with one of "azimuth",
// "goto" and "stop" as the bus takes them.
struct StationCommand {
    std::string station;
    int rotor = 0;
    std::string payload;  // the command as it goes to the bus, without "sent"
};
std::optional<StationCommand> ReadStationCommand(std::string_view body);

class StationBoard {
public:
    // Publishes a command to another station's rotor: its prefix, the
    // rotor, the payload; false when the bus cannot send now.
    using Sender = std::function<bool(const std::string& prefix, int rotor, const std::string& payload)>;

    // The prefix of this copy, whose own messages are not other stations'.
    void SetOwnPrefix(std::string prefix) { own_ = std::move(prefix); }
    // Takes one message of the station subscriptions (an empty payload
    // clears what the topic held). False when it was not taken: an odd
    // topic or payload, this copy's own, one station too many.
    bool Take(std::string_view topic, std::string_view payload);
    // The verdict on a command sent from here, and the broker's refusal.
    void TakeReply(const std::string& prefix, int rotor, std::string reply);
    void Refused(const std::string& prefix, int rotor);
    // Forgets every station (the bus went away or stopped).
    void Clear();

    const std::map<std::string, OtherStation, std::less<>>& Stations() const { return stations_; }
    // Counts every change, so that a reader can tell whether it must look again.
    uint64_t Version() const { return version_; }

    void SetSender(Sender sender) { sender_ = std::move(sender); }
    bool CanSend() const { return static_cast<bool>(sender_); }
    // Sends the command; false (and nothing sent) for an unknown station or
    // rotor, or while the bus cannot send.
    bool Send(const StationCommand& command);

    // {"stations":[{"station":prefix,"name":…,"locator":…,"online":true,
    //  "rotors":[{"rotor":1,"name":…,"heading":…,"target":…,"turning":…,
    //  "locked":…,"stalled":…,"range":…,"centerSouth":…,"steerable":…,
    //  "reply":{…}|null},…]},…]}, in the order of the prefixes.
    std::string Json() const;

private:
    std::string own_;
    std::map<std::string, OtherStation, std::less<>> stations_;
    uint64_t version_ = 0;
    Sender sender_;
};

}  // namespace zrk
