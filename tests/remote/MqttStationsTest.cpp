// SPDX-License-Identifier: GPL-3.0-or-later
// The station view without a broker: the station filter and the topics it
// brings, what the other copies' messages make of the board (and what is
// refused), the web page's command for another station's rotor, and the
// web page's routes over the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/RotorTable.h"
#include "remote/MqttProtocol.h"
#include "remote/MqttStations.h"
#include "remote/WebApi.h"

namespace zrk {
namespace {

TEST(StationFilter, TheFilterAndItsSubscriptions) {
    const auto f = ReadStationFilter("zrk-rotator/+", nullptr);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, "zrk-rotator/+/status");
    EXPECT_EQ(f->station, "zrk-rotator/+/station");
    EXPECT_EQ(f->states, "zrk-rotator/+/rotor/+/state");
    EXPECT_TRUE(ReadStationFilter("+/+/", nullptr));
    EXPECT_TRUE(ReadStationFilter("club/tower1", nullptr)) << "one station by name";
    for (const char* refused : {"", "zrk-rotator/#", "zrk-rotator/a+", "zrk-rotator/+a", "$SYS/+", "/x", "a\x01"}) {
        std::string error;
        EXPECT_FALSE(ReadStationFilter(refused, &error)) << refused;
        EXPECT_TRUE(error.starts_with("Station bus: MqttStation")) << error;
    }
}

TEST(StationFilter, WhereAMessageBelongs) {
    const struct {
        const char* topic;
        const char* prefix;  // null: none
        int what;
    } cases[] = {
        {"zrk-rotator/b/status", "zrk-rotator/b", 0},
        {"zrk-rotator/b/station", "zrk-rotator/b", -1},
        {"zrk-rotator/b/rotor/3/state", "zrk-rotator/b", 3},
        {"a/rotor/1/state", "a", 1},
        {"zrk-rotator/b/rotor/5/state", nullptr, 0},
        {"zrk-rotator/b/rotor/12/state", nullptr, 0},
        {"/rotor/1/state", nullptr, 0},
        {"/status", nullptr, 0},
        {"zrk-rotator/b/rotor/1/reply", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto got = ReadStationTopic(c.topic);
        if (!c.prefix) {
            EXPECT_FALSE(got) << c.topic;
            continue;
        }
        ASSERT_TRUE(got) << c.topic;
        EXPECT_EQ(got->prefix, c.prefix);
        EXPECT_EQ(got->what, c.what) << c.topic;
    }
}

class StationBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.SetOwnPrefix("zrk-rotator/a");
        ASSERT_TRUE(board.Take("zrk-rotator/b/status", "online"));
        ASSERT_TRUE(board.Take("zrk-rotator/b/station", R"({"name":"tower <2>","locator":"JN35AA"})"));
        ASSERT_TRUE(board.Take("zrk-rotator/b/rotor/1/state",
                               R"({"rotor":1,"name":"HF beam","heading":144,"target":null,"turning":false,)"
                               R"("locked":false,"stalled":false,"noReading":false,"range":360,"centerSouth":true,)"
                               R"("elevationRotor":null})"));
    }
    StationBoard board;
};

TEST_F(StationBoardTest, WhatTheOtherCopiesMessagesMakeOfIt) {
    ASSERT_EQ(board.Stations().size(), 1u);
    const OtherStation& b = board.Stations().at("zrk-rotator/b");
    EXPECT_TRUE(b.online);
    EXPECT_EQ(b.name, "tower <2>");
    EXPECT_EQ(b.locator, "JN35AA");
    EXPECT_FALSE(b.latitude);
    ASSERT_EQ(b.rotors.count(1), 1u);
    EXPECT_EQ(b.rotors.at(1).heading, std::optional<int>(144));
    EXPECT_FALSE(b.rotors.at(1).target);

    const uint64_t version = board.Version();
    EXPECT_TRUE(board.Take("zrk-rotator/b/rotor/1/state", R"({"heading":150,"target":200,"turning":true})"));
    EXPECT_GT(board.Version(), version);
    EXPECT_EQ(board.Stations().at("zrk-rotator/b").rotors.at(1).target, std::optional<int>(200));
    EXPECT_TRUE(board.Take("zrk-rotator/b/station", R"({"name":"t","locator":"JN35AA","latitude":45.5,"longitude":7})"));
    EXPECT_EQ(board.Stations().at("zrk-rotator/b").latitude, std::optional<double>(45.5));

    // Refused: this copy's own messages, odd payloads and topics.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"zrk-rotator/a/status", "online"},
        {"zrk-rotator/b/status", "maybe"},
        {"zrk-rotator/b/rotor/1/state", "not json"},
        {"zrk-rotator/b/rotor/1/state", R"({"heading":[1]})"},
        {"zrk-rotator/b/rotor/9/state", "{}"},
        {"zrk-rotator/b/elsewhere", "{}"},
    };
    for (const auto& [topic, payload] : refused) EXPECT_FALSE(board.Take(topic, payload)) << topic << " " << payload;
    EXPECT_FALSE(board.Take("zrk-rotator/b/rotor/1/state", std::string(kMaxBusCommandBytes + 1, ' ')));
    EXPECT_EQ(board.Stations().size(), 1u);

    // Going offline keeps the rotors (retained); a cleared status forgets
    // the station, a cleared state its rotor.
    EXPECT_TRUE(board.Take("zrk-rotator/b/status", "offline"));
    EXPECT_FALSE(board.Stations().at("zrk-rotator/b").online);
    EXPECT_TRUE(board.Take("zrk-rotator/b/rotor/1/state", ""));
    EXPECT_TRUE(board.Stations().empty()) << "offline and no rotors left";
    EXPECT_TRUE(board.Take("zrk-rotator/c/rotor/2/state", R"({"heading":10})"));
    EXPECT_TRUE(board.Take("zrk-rotator/c/status", ""));
    EXPECT_TRUE(board.Stations().empty());
}

TEST_F(StationBoardTest, NoMoreStationsThanItFollows) {
    for (std::size_t i = 0; i < kMostOtherStations + 5; ++i)
        board.Take("x/" + std::to_string(i) + "/status", "online");
    EXPECT_EQ(board.Stations().size(), kMostOtherStations);
}

TEST(StationCommand, TheWebPagesCommandForAnotherStation) {
    const struct {
        const char* body;
        const char* station;  // null: refused
        int rotor;
        const char* payload;
    } cases[] = {
        {R"({"station":"zrk-rotator/b","rotor":1,"azimuth":200})", "zrk-rotator/b", 1, R"({"azimuth":200})"},
        {R"({"rotor":2,"goto":"JN35AA LP","station":"s"})", "s", 2, R"({"goto":"JN35AA LP"})"},
        {R"({"station":"s","rotor":4,"stop":true})", "s", 4, R"({"stop":true})"},
        {R"({"station":"s","rotor":1,"azimuth":200.5})", "s", 1, R"({"azimuth":200.5})"},
        {R"({"station":"s","rotor":1,"goto":"<b>"})", "s", 1, R"({"goto":"\u003cb\u003e"})"},
        {R"({"station":"s","rotor":5,"stop":true})", nullptr, 0, nullptr},
        {R"({"station":"s","rotor":1.5,"stop":true})", nullptr, 0, nullptr},
        {R"({"station":"","rotor":1,"stop":true})", nullptr, 0, nullptr},
        {R"({"rotor":1,"stop":true})", nullptr, 0, nullptr},
        {R"({"station":"s","rotor":1})", nullptr, 0, nullptr},
        {R"({"station":"s","rotor":1,"park":true})", nullptr, 0, nullptr},
        {R"({"station":"s","rotor":1,"stop":true,"sent":1})", nullptr, 0, nullptr},
        {"[1]", nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = ReadStationCommand(c.body);
        if (!c.station) {
            EXPECT_FALSE(got) << c.body;
            continue;
        }
        ASSERT_TRUE(got) << c.body;
        EXPECT_EQ(got->station, c.station);
        EXPECT_EQ(got->rotor, c.rotor);
        EXPECT_EQ(got->payload, c.payload);
    }
}

// The web page's routes: the board as JSON, a command sent through the
// board's sender, and the verdicts that come back.
TEST_F(StationBoardTest, TheWebPagesRoutes) {
    WebGate::Options o;
    o.loginRequired = false;
    o.stations = &board;
    RotorTable table;
    WebGate gate(table, o);
    const auto send = [&](std::string_view method, std::string_view path, std::string_view body = {}) {
        WebRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.contentType = "application/json";
        r.host = "127.0.0.1:8080";
        r.source = "127.0.0.1";
        return gate.Handle(r, WebGate::Clock::time_point() + std::chrono::hours(1000));
    };
    const std::string body = R"({"station":"zrk-rotator/b","rotor":1,"azimuth":200})";
    EXPECT_EQ(send("POST", "/api/stations/command", body).status, 503) << "no sender: not on the bus";

    std::vector<std::string> sent;
    board.SetSender([&](const std::string& prefix, int rotor, const std::string& payload) {
        sent.push_back(prefix + " " + std::to_string(rotor) + " " + payload);
        return true;
    });
    const WebAnswer list = send("GET", "/api/stations");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body,
              R"({"stations":[{"station":"zrk-rotator/b","name":"tower \u003c2\u003e","locator":"JN35AA","online":true,)"
              R"("rotors":[{"rotor":1,"name":"HF beam","heading":144,"target":null,"turning":false,"locked":false,)"
              R"("stalled":false,"range":360,"centerSouth":true,"steerable":true,"reply":null}]}]})");

    EXPECT_EQ(send("POST", "/api/stations/command", body).status, 202);
    EXPECT_EQ(sent, std::vector<std::string>{R"(zrk-rotator/b 1 {"azimuth":200})"});
    EXPECT_EQ(send("POST", "/api/stations/command", R"({"station":"zrk-rotator/b","rotor":2,"stop":true})").status, 404)
        << "no such rotor there";
    EXPECT_EQ(send("POST", "/api/stations/command", R"({"station":"nowhere","rotor":1,"stop":true})").status, 404);
    EXPECT_EQ(send("POST", "/api/stations/command", "{}").status, 400);
    EXPECT_EQ(send("GET", "/api/stations/command").status, 405);
    EXPECT_EQ(sent.size(), 1u);

    board.TakeReply("zrk-rotator/b", 1, R"({"rotor":1,"command":"azimuth","ok":true,"azimuth":200,"moving":true})");
    EXPECT_NE(send("GET", "/api/stations").body.find(R"("steerable":true,"reply":{"rotor":1,"command":"azimuth","ok":true)"),
              std::string::npos);
    board.Refused("zrk-rotator/b", 1);
    const std::string refused = send("GET", "/api/stations").body;
    EXPECT_NE(refused.find(R"("steerable":false,"reply":{"rotor":1,"ok":false,"error":"not_authorized")"),
              std::string::npos)
        << refused;
}

}  // namespace
}  // namespace zrk
