// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus on a rotor table, without a broker: the broker address
// and the station prefix as the settings give them, the command topics,
// the commands' JSON, their effect checked against what RotorCommand does
// when called directly, the commands that must move nothing, the state
// and station JSON, and when a state goes out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/RotorControl.h"
#include "locator/TempDirectory.h"
#include "remote/MqttPassword.h"
#include "remote/MqttProtocol.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::MoveState;
using test::StateOf;
using namespace std::chrono_literals;

TEST(MqttBroker, AddressesAsTheSettingGivesThem) {
    const struct {
        const char* text;
        bool tls;
        std::optional<BrokerAddress> expected;
    } cases[] = {
        {"127.0.0.1:1883", false, BrokerAddress{"127.0.0.1", 1883, true}},
        {" 127.0.0.1:18830 ", false, BrokerAddress{"127.0.0.1", 18830, true}},
        {"127.0.0.1", false, BrokerAddress{"127.0.0.1", 1883, true}},
        {"127.0.0.1", true, BrokerAddress{"127.0.0.1", 8883, true}},
        {"localhost:1883", false, BrokerAddress{"127.0.0.1", 1883, true}},
        {"192.168.1.20:1883", false, BrokerAddress{"192.168.1.20", 1883, false}},
        {"broker.club.example:8883", true, BrokerAddress{"broker.club.example", 8883, false}},
        {"tower-pc", false, BrokerAddress{"tower-pc", 1883, false}},
        {"[::1]:1884", false, BrokerAddress{"::1", 1884, true}},
        {"[::1]", false, BrokerAddress{"::1", 1883, true}},
        {"::1", false, BrokerAddress{"::1", 1883, true}},
        {"fe80::1%eth0", false, BrokerAddress{"fe80::1%eth0", 1883, false}},
        // The C library's other forms are no IP address, and no name either.
        {"127.1:1883", false, std::nullopt},
        {"2130706433", false, std::nullopt},
        {"010.0.0.1", false, std::nullopt},
        {"::", false, std::nullopt},
        {"[::]:1883", false, std::nullopt},
        {"127.0.0.1:0", false, std::nullopt},
        {"127.0.0.1:65536", false, std::nullopt},
        {"127.0.0.1:", false, std::nullopt},
        {"127.0.0.1:18x", false, std::nullopt},
        {"[::1]1883", false, std::nullopt},
        {"", false, std::nullopt},
        {"-tower:1883", false, std::nullopt},
        {"tower_pc:1883", false, std::nullopt},
        {"a..b:1883", false, std::nullopt},
        {"mqtt://127.0.0.1:1883", false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<BrokerAddress> got = ReadBrokerAddress(c.text, c.tls, &error);
        EXPECT_EQ(got, c.expected) << c.text;
        if (!c.expected) {
            EXPECT_TRUE(error.starts_with("Station bus: MqttBroker \"")) << error;
        }
    }
}

TEST(MqttTopics, ThePrefixAndTheTopicsUnderIt) {
    const struct {
        const char* setting;
        const char* expected;  // null: refused
    } cases[] = {
        {"", "zrk-rotator/tower-pc"},
        {"  ", "zrk-rotator/tower-pc"},
        {"club/tower1", "club/tower1"},
        {"club/tower1/", "club/tower1"},
        {"club/+/x", nullptr},
        {"club/#", nullptr},
        {"$SYS/x", nullptr},
        {"/club", nullptr},
        {"///", nullptr},
        {"club\x01", nullptr},
        {"club\xff", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto got = StationPrefix(c.setting, "tower-pc", &error);
        if (c.expected) {
            EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.setting;
        } else {
            EXPECT_FALSE(got) << c.setting;
            EXPECT_TRUE(error.starts_with("Station bus: the topic prefix")) << error;
        }
    }
    EXPECT_FALSE(StationPrefix("", "", nullptr)) << "no host name, no MqttTopic";
    EXPECT_FALSE(StationPrefix(std::string(kMaxBusPrefixBytes + 1, 'a'), "h", nullptr));

    EXPECT_EQ(StatusTopic("c/t"), "c/t/status");
    EXPECT_EQ(StationTopic("c/t"), "c/t/station");
    EXPECT_EQ(StateTopic("c/t", 2), "c/t/rotor/2/state");
    EXPECT_EQ(ReplyTopic("c/t", "x"), "c/t/rotor/x/reply");
    EXPECT_EQ(CommandFilter("c/t"), "c/t/rotor/+/command");
    EXPECT_EQ(CommandTopicRotor("c/t", "c/t/rotor/1/command"), std::optional<std::string_view>("1"));
    EXPECT_EQ(CommandTopicRotor("c/t", "c/t/rotor/abc/command"), std::optional<std::string_view>("abc"));
    EXPECT_EQ(CommandTopicRotor("c/t", "c/t/rotor//command"), std::optional<std::string_view>(""));
    for (const char* other : {"c/t/rotor/1/state", "c/t/rotor/1/2/command", "c/tx/rotor/1/command", "c/t/rotor/command",
                              "d/t/rotor/1/command", "c/t/status"})
        EXPECT_FALSE(CommandTopicRotor("c/t", other)) << other;
    EXPECT_TRUE(UsableResponseTopic("logger/answers"));
    EXPECT_TRUE(UsableResponseTopic("c/t/answers"));
    for (const char* unusable : {"", "a/+/b", "a/#", "$SYS/x", "c/u/rotor/1/command", "command", "a\xff"})
        EXPECT_FALSE(UsableResponseTopic(unusable)) << unusable;
    EXPECT_EQ(BusStationName("club/tower1"), "tower1");
    EXPECT_EQ(BusStationName("solo"), "solo");
}

TEST(MqttCommands, WhatAPayloadMayHold) {
    using Kind = BusCommand::Kind;
    const struct {
        const char* payload;
        const char* error;  // empty: read
        Kind kind;
        double azimuth;
        const char* target;
        std::optional<double> sent;
    } cases[] = {
        {R"({"azimuth":200})", "", Kind::Azimuth, 200, "", std::nullopt},
        {" {\t\"azimuth\" :\n 200.5 } ", "", Kind::Azimuth, 200.5, "", std::nullopt},
        {R"({"azimuth":-90,"sent":1767300000.25})", "", Kind::Azimuth, -90, "", 1767300000.25},
        {R"({"sent":1,"azimuth":2e2})", "", Kind::Azimuth, 200, "", 1.0},
        {R"({"goto":"JN35AA LP"})", "", Kind::GoTo, 0, "JN35AA LP", std::nullopt},
        {R"({"goto":"JN35\u0041A"})", "", Kind::GoTo, 0, "JN35AA", std::nullopt},
        {R"({"stop":true})", "", Kind::Stop, 0, "", std::nullopt},
        {R"({"stop":false})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"stop":1})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":"200"})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"goto":200})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"goto":"  "})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":1,"stop":true})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":1,"azimuth":2})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":1,"sent":"now"})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":1,"sent":1,"sent":2})", "bad_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"park":true})", "unknown_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"Azimuth":1})", "unknown_command", Kind::Stop, 0, "", std::nullopt},
        {R"({"sent":1})", "no_command", Kind::Stop, 0, "", std::nullopt},
        {"{}", "no_command", Kind::Stop, 0, "", std::nullopt},
        {"", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {"200", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {"{azimuth:200}", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":01})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":NaN})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":200,})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":200 "stop":true})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":[200]})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"azimuth":{"deg":200}})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"goto":"JN35\u0000"})", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {"{\"goto\":\"a\nb\"}", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {"{\"goto\":\"\xff\"}", "bad_json", Kind::Stop, 0, "", std::nullopt},
        {R"({"goto":"unterminated})", "bad_json", Kind::Stop, 0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const BusCommandRead r = ReadBusCommand(c.payload);
        EXPECT_EQ(r.error, c.error) << c.payload << ": " << r.message;
        if (*c.error != '\0') {
            EXPECT_FALSE(r.command) << c.payload;
            EXPECT_FALSE(r.message.empty()) << c.payload;
            continue;
        }
        ASSERT_TRUE(r.command) << c.payload;
        EXPECT_EQ(r.command->kind, c.kind) << c.payload;
        EXPECT_EQ(r.command->azimuth, c.azimuth) << c.payload;
        EXPECT_EQ(r.command->target, c.target) << c.payload;
        EXPECT_EQ(r.command->sent, c.sent) << c.payload;
    }
    EXPECT_EQ(ReadBusCommand(std::string(kMaxBusCommandBytes + 1, ' ')).error, "too_large");
}

class MqttCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "HF beam");
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        t.Slot(1).HasReading = true;
        t.AcceptRemote = true;
        ASSERT_EQ(t.Slot(1).Calibration[70], 100);
    }
    BusReply Send(std::string_view payload, std::string_view rotor = "1", bool retained = false, double waited = 0) {
        BusCommandMessage m;
        m.rotor = rotor;
        m.payload = payload;
        m.retained = retained;
        m.now = kNow;
        m.waitedSeconds = waited;
        return CarryOutBusCommand(t, m);
    }
    MoveState Direct(int value) {
        RotorTable copy = t;
        int16_t result = 0;
        uint16_t outByte = 0, inByte = 0;
        RotorCommand(copy, 1, kMove, static_cast<uint16_t>(value), result, outByte, inByte);
        return StateOf(copy.Slot(1));
    }
    static bool Holds(const BusReply& r, std::string_view part) { return r.json.find(part) != std::string::npos; }

    static constexpr double kNow = 1767300000;
    RotorTable t;
};

// Moves through the same rules as every other link: what RotorCommand
// does with the same azimuth, or nothing with the refusal's word.
TEST_F(MqttCommandTest, MovesGoThroughTheMoveRules) {
    const struct {
        const char* payload;
        const char* reply;  // a part of it
        int value;          // what RotorCommand gets, -1000 for no call
    } cases[] = {
        {R"({"azimuth":200})", R"("ok":true,"azimuth":200,"moving":true)", 200},
        {R"({"azimuth":200.4})", R"("azimuth":200,)", 200},
        {R"({"azimuth":-90})", R"("azimuth":270,)", 270},
        {R"({"azimuth":102})", R"("moving":false)", 102},
        {R"({"azimuth":361})", R"("error":"out_of_range")", -1000},
        {R"({"azimuth":-361})", R"("error":"out_of_range")", -1000},
        {R"({"azimuth":65535})", R"("error":"out_of_range")", -1000},
        {R"({"goto":"200"})", R"("azimuth":200,"target":"200","locator":null,"longPath":false)", 200},
        {R"({"goto":"JN35AA"})", R"("locator":"JN35AA","longPath":false)", -1},
        {R"({"goto":"JN35AA LP"})", R"("locator":"JN35AA","longPath":true)", -1},
        {R"({"goto":"XX99"})", R"("error":"unknown_target")", -1000},
        {R"({"azimuth":200,"sent":1767299996})", R"("ok":true)", 200},
        {R"({"azimuth":200,"sent":1767299994.9})", R"("error":"too_old")", -1000},
        {R"({"azimuth":200,"sent":1767300006})", R"("error":"clock_ahead")", -1000},
        {R"({"azimuth":200)", R"("error":"bad_json")", -1000},
    };
    const RotorTable atRest = t;
    for (const auto& c : cases) {
        const BusReply r = Send(c.payload);
        EXPECT_TRUE(Holds(r, c.reply)) << c.payload << " " << r.json;
        EXPECT_EQ(r.carriedOut, c.value != -1000) << c.payload;
        if (c.value >= 0) {
            const RotorTable after = t;
            t = atRest;
            EXPECT_EQ(StateOf(after.Slot(1)), Direct(c.value)) << c.payload;
        } else if (c.value == -1000) {
            EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1))) << c.payload;
        }
        t = atRest;
    }
}

// Nothing moves for a command that is retained, waited too long, is for a
// slot that is not enabled, or comes while AcceptRemote is off (a stop is
// still taken then, and from a locked or closing slot too).
TEST_F(MqttCommandTest, CommandsThatMoveNothing) {
    const RotorTable atRest = t;
    const auto unmoved = [&](const BusReply& r, std::string_view error) {
        EXPECT_TRUE(Holds(r, "\"ok\":false,\"error\":\"" + std::string(error) + "\"")) << r.json;
        EXPECT_FALSE(r.carriedOut) << r.json;
        EXPECT_EQ(StateOf(t.Slot(1)), StateOf(atRest.Slot(1))) << r.json;
        EXPECT_EQ(t.Slot(1).Commands, atRest.Slot(1).Commands) << r.json;
    };
    unmoved(Send(R"({"azimuth":200})", "1", true), "retained");
    unmoved(Send(R"({"stop":true})", "1", true), "retained");
    unmoved(Send(R"({"azimuth":200})", "1", false, 5.5), "too_old");
    {
        // The MQTT 5 message expiry left at arrival ran out in the program.
        BusCommandMessage m;
        m.rotor = "1";
        m.payload = R"({"azimuth":200})";
        m.now = kNow;
        m.expirySeconds = 1;
        m.waitedSeconds = 1.5;
        unmoved(CarryOutBusCommand(t, m), "expired");
        m.waitedSeconds = 0.5;
        EXPECT_TRUE(CarryOutBusCommand(t, m).carriedOut) << "within its expiry";
        t = atRest;
    }
    unmoved(Send(R"({"azimuth":200})", "2"), "no_such_rotor");
    unmoved(Send(R"({"azimuth":200})", "5"), "no_such_rotor");
    unmoved(Send(R"({"azimuth":200})", "01"), "no_such_rotor");
    const BusReply odd = Send(R"({"stop":true})", "x\"<y>");
    EXPECT_TRUE(Holds(odd, R"({"rotor":"x\"\u003cy\u003e","ok":false)")) << odd.json;

    t.Slot(1).Lock = true;
    unmoved(Send(R"({"azimuth":200})"), "locked");
    const BusReply lockedStop = Send(R"({"stop":true})");
    EXPECT_TRUE(Holds(lockedStop, R"("command":"stop","ok":true,"stopped":true)")) << lockedStop.json;
    EXPECT_TRUE(t.Slot(1).StopRequest);

    t = atRest;
    t.Closing = true;
    unmoved(Send(R"({"goto":"JN35AA"})"), "closing");
    EXPECT_TRUE(Send(R"({"stop":true})").carriedOut);

    t = atRest;
    t.Slot(1).HasReading = false;
    unmoved(Send(R"({"azimuth":200})"), "no_reading");
    t = atRest;
    t.Slot(1).StalledLeft = t.Slot(1).StalledRight = true;
    unmoved(Send(R"({"azimuth":200})"), "stalled");

    t = atRest;
    t.AcceptRemote = false;
    unmoved(Send(R"({"azimuth":200})"), "remote_off");
    unmoved(Send(R"({"goto":"JN35AA"})"), "remote_off");
    EXPECT_TRUE(Send(R"({"stop":true})").carriedOut);
    EXPECT_TRUE(t.Slot(1).StopRequest);
}

TEST_F(MqttCommandTest, StateAndStationJson) {
    EXPECT_EQ(BusStateJson(t, 1),
              R"({"rotor":1,"name":"HF beam","heading":100,"target":null,"turning":false,"locked":false,)"
              R"("stalled":false,"noReading":false,"range":360,"centerSouth":true,"elevationRotor":null})");
    ASSERT_TRUE(Send(R"({"azimuth":200})").carriedOut);
    test::EnableWithFileDefaults(t, 2, "El <b>");
    t.NetworkElevationRotor = 2;
    t.Slot(1).Lock = true;
    t.Slot(1).StalledRight = true;
    t.Slot(2).HasReading = false;
    const std::string turning = BusStateJson(t, 1);
    EXPECT_NE(turning.find(R"("target":200,"turning":true,"locked":true,"stalled":true,)"), std::string::npos)
        << turning;
    EXPECT_NE(turning.find(R"("elevationRotor":2})"), std::string::npos) << turning;
    const std::string unread = BusStateJson(t, 2);
    EXPECT_NE(unread.find(R"("name":"El \u003cb\u003e","heading":null,)"), std::string::npos) << unread;
    EXPECT_NE(unread.find(R"("noReading":true)"), std::string::npos) << unread;

    t.Locator = "JN35AA";
    EXPECT_EQ(BusStationJson(t, "tower1"), R"({"name":"tower1","locator":"JN35AA"})");
    t.Latitude = 45.5;
    t.Longitude = -0.25;
    EXPECT_EQ(BusStationJson(t, "tower1"),
              R"({"name":"tower1","locator":"JN35AA","latitude":45.500000,"longitude":-0.250000})");
}

TEST(MqttStatePacer, OnChangeAtMostFiveTimesASecondAtLeastEveryThirtySeconds) {
    BusStatePacer pacer;
    const auto t0 = BusStatePacer::Clock::time_point() + 1000h;
    EXPECT_TRUE(pacer.Take(1, "a", t0)) << "the first goes out at once";
    EXPECT_TRUE(pacer.Take(2, "a", t0)) << "each slot has its own";
    EXPECT_FALSE(pacer.Take(1, "a", t0 + 110ms)) << "unchanged";
    EXPECT_FALSE(pacer.Take(1, "b", t0 + 110ms)) << "changed, but too soon after the last";
    EXPECT_TRUE(pacer.Take(1, "b", t0 + 220ms)) << "changed, and due";
    EXPECT_FALSE(pacer.Take(1, "b", t0 + 220ms + kBusStateRefresh - 1ms));
    EXPECT_TRUE(pacer.Take(1, "b", t0 + 220ms + kBusStateRefresh)) << "the refresh";
    // A turn that changes the state on every tick of 110 ms.
    int sent = 0;
    auto at = t0 + 1h;
    for (int tick = 0; tick < 100; ++tick, at += 110ms) sent += pacer.Take(3, std::to_string(tick), at) ? 1 : 0;
    EXPECT_LE(sent, 11 * 5 + 1) << "at most 5 a second over 11 s";
    EXPECT_GE(sent, 40) << "yet every change goes out within a tick or two";
    pacer.Forget();
    EXPECT_TRUE(pacer.Take(1, "b", t0 + 230ms)) << "all again after a new connection";
}

// The password lies in a file of the user's alone; a file that others may
// read is not used, and neither is a link or a folder in its place.
TEST(MqttPasswordFile, OnlyTheUsersOwnFileIsUsed) {
    test::TempDirectory dir;
    const std::string file = MqttPasswordFile(dir.File("zerodida.Ini"));
    EXPECT_EQ(file, dir.File("mqtt-password"));
    EXPECT_FALSE(LoadMqttPassword(file).password) << "none set";
    EXPECT_TRUE(LoadMqttPassword(file).problem.empty());

    const mode_t umaskBefore = ::umask(0);
    std::string error;
    ASSERT_TRUE(SaveMqttPassword("pass word\u00e9", file, &error)) << error;
    ::umask(umaskBefore);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadMqttPassword(file).password, std::optional<std::string>("pass word\u00e9"));
    ASSERT_TRUE(SaveMqttPassword("second", file, &error)) << "a new one replaces the old";
    EXPECT_EQ(LoadMqttPassword(file).password, std::optional<std::string>("second"));
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));

    {
        std::ofstream(dir.File("crlf"), std::ios::binary) << "with crlf\r\nrest";
        ::chmod(dir.File("crlf").c_str(), 0600);
    }
    EXPECT_EQ(LoadMqttPassword(dir.File("crlf")).password, std::optional<std::string>("with crlf"));

    ::chmod(file.c_str(), 0640);
    const MqttPasswordRead shared = LoadMqttPassword(file);
    EXPECT_FALSE(shared.password);
    EXPECT_NE(shared.problem.find("mode 0600"), std::string::npos) << shared.problem;
    EXPECT_EQ(shared.problem.find("second"), std::string::npos) << "never shown";

    ::chmod(file.c_str(), 0600);
    std::filesystem::create_symlink(file, dir.File("link"));
    EXPECT_FALSE(LoadMqttPassword(dir.File("link")).password);
    EXPECT_FALSE(LoadMqttPassword(dir.File("link")).problem.empty());
    std::filesystem::create_directory(dir.File("folder"));
    ::chmod(dir.File("folder").c_str(), 0700);
    EXPECT_FALSE(LoadMqttPassword(dir.File("folder")).password);
    EXPECT_FALSE(SaveMqttPassword("x", dir.File("none/mqtt-password"), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zrk
