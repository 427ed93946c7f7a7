// SPDX-License-Identifier: GPL-3.0-or-later
// The close sequence on a rotor table, without a window: the stops it gives
// through the steering facade, the wait of at least kCloseWaitTicks ticks
// until every slot rests (at most CloseWaitLimit ticks), and the end, with
// every line off before the drives' links close.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/CloseSequence.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "io/ProgramDrives.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

constexpr uint16_t kOutputPort = 438;

// Drives whose slots never come to rest, and that log how the sequence ends.
class StubbornDrives final : public RotorDrives {
public:
    class Drive final : public RotorDrive {
    public:
        void Serve(RotorTable&, int, uint32_t) override {}
        bool AtRest(const RotorSlot&) const override { return false; }
    };
    RotorDrive& DriveFor(const RotorTable&, int) override { return drive; }
    bool LinksDown(const RotorTable&) const override { return linksDown; }
    std::string SwitchAllOff(RotorTable&) override {
        log.push_back("switch off");
        return unconfirmed;
    }
    void CloseLinks(const RotorTable&) override { log.push_back("close links"); }

    Drive drive;
    bool linksDown = false;
    std::string unconfirmed;
    std::vector<std::string> log;
};

class CloseSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "HF beam");
        test::EnableWithFileDefaults(t, 2, "VHF yagi");
        t.Slot(1).SmoothInput = 10;
        t.Slot(2).SmoothInput = 10;
        BuildCalibration(t);
    }
    // Ticks, as the heartbeat runs them, until the sequence is due to
    // finish; the number of ticks, or 0 when it was not due within `most`.
    int TicksUntilDue(RotorDrives& with, int most = 200) {
        for (int n = 1; n <= most; ++n) {
            close.CountTick(t);
            ControlTick(t, with);
            if (close.Due(t, with)) return n;
        }
        return 0;
    }
    // Ticks until slot 1 turns.
    void StartTurning(uint16_t azimuth) {
        ASSERT_EQ(Steer(t, 1, azimuth), MoveVerdict::Ok);
        for (int i = 0; i < 40 && !Turning(t.Slot(1)); ++i) ControlTick(t, drives);
        ASSERT_TRUE(Turning(t.Slot(1)));
    }

    RotorTable t;
    test::FakePorts ports;
    ProgramDrives drives{t, ports};
    CloseSequence close;
};

TEST_F(CloseSequenceTest, BeginStopsEveryEnabledSlotOnceAndDropsAHeldMove) {
    test::EnableWithFileDefaults(t, 3, "Spare");
    t.Slot(3).Enabled = false;
    // A move held behind a stop that has not been served yet.
    ASSERT_EQ(Stop(t, 1), MoveVerdict::Ok);
    ASSERT_EQ(Steer(t, 1, 200), MoveVerdict::Ok);
    ASSERT_EQ(t.Slot(1).HeldMove, 200);

    EXPECT_FALSE(close.Begin(t, drives)) << "the card's drive has no link to be down";
    EXPECT_TRUE(t.Closing);
    EXPECT_TRUE(t.Slot(1).StopRequest);
    EXPECT_TRUE(t.Slot(2).StopRequest);
    EXPECT_FALSE(t.Slot(3).StopRequest) << "a slot not in use is not stopped";
    EXPECT_EQ(t.Slot(1).HeldMove, -1) << "the stop of the close drops the held move";
    EXPECT_EQ(close.WaitLeft(), kCloseWaitTicks);
    EXPECT_EQ(Steer(t, 2, 90), MoveVerdict::Closing) << "moves are refused while closing";

    t.Slot(1).StopRequest = false;
    EXPECT_FALSE(close.Begin(t, drives));
    EXPECT_FALSE(t.Slot(1).StopRequest) << "a second request gives no second stop";
}

TEST_F(CloseSequenceTest, WaitsAtLeastTenTicksUntilEverySlotRests) {
    const struct {
        const char* name;
        bool turning;   // slot 1 turns when the close begins
        int breakTime;  // ticks the brake needs
    } cases[] = {
        {"at rest", false, 10},
        {"turning, short brake", true, 3},
        {"turning, long brake", true, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t = RotorTable();
        SetUp();
        close = CloseSequence();
        t.Slot(1).BreakTime = static_cast<int16_t>(c.breakTime);
        if (c.turning) StartTurning(200);
        ASSERT_FALSE(close.Begin(t, drives));

        int restingSince = 0;  // the first tick after which every slot rests
        int due = 0;
        for (int n = 1; n <= 100 && due == 0; ++n) {
            close.CountTick(t);
            ControlTick(t, drives);
            if (restingSince == 0 && AllSlotsAtRest(t, drives)) restingSince = n;
            if (close.Due(t, drives)) due = n;
        }
        ASSERT_NE(restingSince, 0);
        EXPECT_EQ(due, std::max(kCloseWaitTicks, restingSince));
        EXPECT_LE(due, CloseWaitLimit(t));
        EXPECT_TRUE(t.Slot(1).BrakeEngaged);
    }
}

TEST_F(CloseSequenceTest, GoesOnAtTheLimitWhenASlotNeverRests) {
    StubbornDrives stubborn;
    ASSERT_FALSE(close.Begin(t, stubborn));
    EXPECT_EQ(TicksUntilDue(stubborn), CloseWaitLimit(t));
}

TEST_F(CloseSequenceTest, NothingToWaitForWithoutTheDrivesLinks) {
    StubbornDrives down;
    down.linksDown = true;
    EXPECT_TRUE(close.Begin(t, down));
    EXPECT_TRUE(t.Closing);
    EXPECT_TRUE(t.Slot(1).StopRequest);
}

TEST_F(CloseSequenceTest, FinishSwitchesEverythingOffBeforeTheLinksClose) {
    StubbornDrives stubborn;
    stubborn.unconfirmed = "The stop was not confirmed by the rotator controller on 127.0.0.1:4533: its motor may still "
                           "be running.";
    close.Begin(t, stubborn);
    EXPECT_EQ(close.Finish(t, stubborn), stubborn.unconfirmed);
    EXPECT_EQ(stubborn.log, (std::vector<std::string>{"switch off", "close links"}));

    // On the card: the idle byte of each enabled slot, brake engaged.
    t = RotorTable();
    SetUp();
    close = CloseSequence();
    StartTurning(200);
    close.Begin(t, drives);
    EXPECT_EQ(close.Finish(t, drives), "");
    const std::vector<uint8_t> written = ports.WrittenTo(kOutputPort);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[written.size() - 2], 128);
    EXPECT_EQ(written.back(), 144);
}

}  // namespace
}  // namespace zrk
