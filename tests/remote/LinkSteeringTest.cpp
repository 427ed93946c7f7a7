// SPDX-License-Identifier: GPL-3.0-or-later
// What every link gets from the steering facade. Stop-then-go, as many
// client programs send it: a stop and a move that arrive within one control
// tick; every link takes both, and the rotor ends at the new target after
// the stop's brake sequence, at rest or mid-turn. And the elevation partner:
// the elevation axis of a slot's own controller is reached by every link
// that sends an elevation, as the NetworkElevationRotor setting is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/Steering.h"
#include "platform/SimulatedCard.h"
#include "remote/ControllerEmulation.h"
#include "remote/RotctlProtocol.h"
#include "remote/UdpControlProtocol.h"
#include "support/CardTick.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

constexpr int kTarget = 140;

struct Rig {
    RotorTable t;
    SimulatedCard card{436, 438, 439};
    double now = 0.0;

    Rig() {
        card.SetClock([this] { return now; });
        test::EnableWithFileDefaults(t, 1);
        t.AcceptRemote = true;
        BuildCalibration(t);
        card.Rotator(1).positionDeg = 90.0;
    }
    void Tick() {
        test::CardTick(t, card);
        now += 0.110;
    }
    int Heading() const { return t.Slot(1).Calibration[t.Slot(1).SmoothInput]; }
    bool AtRest() const {
        const RotorSlot& s = t.Slot(1);
        return !Turning(s) && s.BrakeEngaged && !s.EngageRequest && !s.ReleaseRequest && s.HeldMove < 0;
    }
};

struct Link {
    const char* name;
    // Sends a stop and then a move to kTarget in one go; returns what the
    // link answered, for the failure message.
    std::function<std::string(RotorTable&)> stopThenGo;
    const char* expectedReply;
};

const Link kLinks[] = {
    {"rotctl",
     [](RotorTable& t) {
         LineSession session = RotctlSession(t, 1);
         std::string reply;
         session.Feed("S\nP 140 20\n", reply);
         return reply;
     },
     "RPRT 0\nRPRT 0\n"},
    {"GS-232B",
     [](RotorTable& t) {
         LineSession session = ControllerSession(t, EmulatedController::Gs232b, 1);
         std::string reply;
         session.Feed("S\rM140\r", reply);
         return reply;
     },
     ""},
    {"Easycomm II",
     [](RotorTable& t) {
         LineSession session = ControllerSession(t, EmulatedController::Easycomm2, 1);
         std::string reply;
         session.Feed("SA SE\nAZ140.0\n", reply);
         return reply;
     },
     ""},
    {"datagram",
     [](RotorTable& t) {
         std::vector<std::string> answers;
         const bool taken = UdpControlExecute(t, 1, "<PST><STOP>1</STOP><AZIMUTH>140</AZIMUTH></PST>", answers);
         return std::string(taken ? "" : "not taken");
     },
     ""},
};

class StopThenGo : public ::testing::TestWithParam<bool> {};

TEST_P(StopThenGo, TheMoveIsCarriedOutAfterTheStopOnEveryLink) {
    const bool midTurn = GetParam();
    for (const Link& link : kLinks) {
        Rig rig;
        for (int i = 0; i < 3; ++i) rig.Tick();
        if (midTurn) {
            ASSERT_EQ(Steer(rig.t, 1, 300), MoveVerdict::Ok);
            for (int i = 0; i < 30; ++i) rig.Tick();
            ASSERT_NE(rig.t.Slot(1).MotorLines, 0) << link.name << ": the first turn runs";
        }
        EXPECT_EQ(link.stopThenGo(rig.t), link.expectedReply) << link.name;

        bool brakeEngagedBetween = false;
        bool motorOffBetween = false;
        int ticks = 0;
        while (ticks < 600 && !(ticks > 2 && rig.AtRest())) {
            rig.Tick();
            ++ticks;
            const RotorSlot& s = rig.t.Slot(1);
            if (s.MotorLines == 0) motorOffBetween = true;
            if (motorOffBetween && !rig.card.Rotator(1).brakeReleased) brakeEngagedBetween = true;
        }
        EXPECT_TRUE(rig.AtRest()) << link.name;
        EXPECT_NEAR(rig.Heading(), kTarget, 4) << link.name << (midTurn ? " mid-turn" : " at rest");
        if (midTurn) {
            EXPECT_TRUE(brakeEngagedBetween) << link.name << ": the stop engaged the brake before the new turn";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtRestAndMidTurn, StopThenGo, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "MidTurn" : "AtRest"; });

TEST(ElevationPartnerOnEveryLink, TheControllersOwnElevationAxisTurns) {
    const struct {
        const char* name;
        std::function<void(RotorTable&)> send;  // azimuth 200, elevation 45
    } links[] = {
        {"rotctl",
         [](RotorTable& t) {
             std::string reply;
             RotctlExecuteLine(t, 1, "P 200 45", reply);
         }},
        {"GS-232A",
         [](RotorTable& t) {
             std::string reply;
             ControllerExecuteLine(t, EmulatedController::Gs232a, 1, "W200 045", reply);
         }},
        {"Easycomm II",
         [](RotorTable& t) {
             std::string reply;
             ControllerExecuteLine(t, EmulatedController::Easycomm2, 1, "AZ200.0 EL45.0", reply);
         }},
        {"datagram",
         [](RotorTable& t) {
             std::vector<std::string> answers;
             UdpControlExecute(t, 1, "<PST><AZIMUTH>200</AZIMUTH><ELEVATION>45</ELEVATION></PST>", answers);
         }},
    };
    for (const auto& link : links) {
        RotorTable t;
        t.AcceptRemote = true;
        test::EnableWithFileDefaults(t, 1);
        test::EnableWithFileDefaults(t, 3, "Elevation");
        t.Slot(3).RotationRange = 90;
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;  // 100 degrees
        t.Slot(3).SmoothInput = 57;  // 20 degrees
        // As the drives note it for a Hamlib az/el controller on slots 1 and 3.
        t.Slot(1).ControllerElevation = 3;
        link.send(t);
        EXPECT_TRUE(Turning(t.Slot(1))) << link.name;
        EXPECT_TRUE(Turning(t.Slot(3))) << link.name;
        EXPECT_EQ(t.Slot(3).Calibration[static_cast<size_t>(t.Slot(3).TargetIndex)], 45) << link.name;
    }
}

}  // namespace
}  // namespace zrk
