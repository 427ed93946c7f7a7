// SPDX-License-Identifier: GPL-3.0-or-later
// The control tick serving slots whose Drive is Hamlib, against a fake
// controller: what is handed over, what is read back, and that the rotor
// logic of RotorCommand is the card's.
#include <gtest/gtest.h>

#include "hamlib/FakeController.h"
#include "io/ProgramDrives.h"
#include "support/CardTick.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::FakeController;
using Sent = FakeController::Sent;

class ControllerTickTest : public ::testing::Test {
public:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        t.Slot(1).Drive = DriveKind::Hamlib;
        BuildCalibration(t);
        drives.Controller(1).Attach(&fake);
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) ControlTick(t, drives);
    }
    int16_t Move(int16_t value, int slot = 1) {
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), kMove, static_cast<uint16_t>(value), r, o, i);
        return r;
    }
    int16_t Heading() {
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        RotorCommand(t, 1, kQuery, 0, r, o, i);
        return r;
    }
    bool Turning() const { return t.Slot(1).TurnLeft || t.Slot(1).TurnRight; }
    void Report(double degrees) { fake.reading.degrees = degrees; }

    RotorTable t;
    test::FakePorts ports;
    FakeController fake;
    // Declared last because it is built from t and ports, and members are built in the order of
    // declaration and destroyed in reverse.
    ProgramDrives drives{t, ports};
};

TEST_F(ControllerTickTest, ReadingBecomesTheHeadingWithoutTouchingThePorts) {
    Report(100.0);
    Tick();
    // The reported degrees are turned into a calibration index, as if the card had read it: 100
    // degrees becomes index 70, and the query turns that back into 100.
    EXPECT_EQ(t.Slot(1).SmoothInput, 70);
    EXPECT_EQ(t.Slot(1).RawInput, 70);
    EXPECT_EQ(Heading(), 100);
    EXPECT_TRUE(ports.events.empty());
    EXPECT_TRUE(fake.sent.empty());
}

TEST_F(ControllerTickTest, MoveSendsTheRequestedAzimuthAndArrivalEndsTheTurnWithoutAStop) {
    Report(50.0);
    Tick();
    EXPECT_EQ(Move(102), 0);
    Tick();
    // The nearest entry holds 101 or 103; the controller gets the request itself.
    EXPECT_EQ(t.Slot(1).Calibration[static_cast<size_t>(t.Slot(1).TargetIndex)], 101);
    // An index is coarser than a degree, so sending the azimuth of the target entry would turn the
    // rotor to 101 when 102 was asked for.
    ASSERT_EQ(fake.sent, (std::vector<Sent>{{Sent::Move, 102.0}}));
    EXPECT_TRUE(t.Slot(1).TurnRight);
    // BreakTime has no effect: nothing waits for a brake.
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
    EXPECT_TRUE(t.Slot(1).BrakeEngaged);
    Report(80.0);
    Tick(3);
    EXPECT_TRUE(Turning());
    EXPECT_EQ(fake.sent.size(), 1u);  // the target goes over once
    // Arrival is judged by the target's entry, 101, and not by the 102 that was sent, so 101.2 is
    // close enough to end the turn.
    Report(101.2);
    Tick();
    EXPECT_FALSE(Turning());
    // TurnEnded and not Stop: the controller brings the rotor to rest by itself, and a Stop could
    // cut its last approach short.
    EXPECT_EQ(fake.sent.back().kind, Sent::TurnEnded);
    EXPECT_NEAR(Heading(), 101.2, 1);
    EXPECT_TRUE(ports.events.empty());
}

TEST_F(ControllerTickTest, StopTimeOutLockAndLossSendStop) {
    struct Case {
        const char* what;
        // A plain function pointer, so the causes capture nothing and get the fixture as their
        // argument.
        void (*cause)(ControllerTickTest&);
    } cases[] = {
        {"stop", [](ControllerTickTest& f) { f.Move(-1); }},
        {"time-out", [](ControllerTickTest& f) { f.t.Slot(1).TurnTimer = 2; }},
        {"lock", [](ControllerTickTest& f) { f.t.Slot(1).Lock = true; }},
        {"controller lost", [](ControllerTickTest& f) { f.fake.reading.answering = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lock case leaves the lock on. Carried over, it would end the turn of the next case
        // in place of the lost controller.
        t.Slot(1).Lock = false;
        // Assigning keeps the object at the address given to Attach, so the slot stays connected
        // while the record and the reading start afresh.
        fake = FakeController{};
        Report(100.0);
        Tick();
        ASSERT_EQ(Move(300), 0);
        Tick();
        ASSERT_TRUE(Turning());
        // Drops the Move to 300, so the comparison below sees only what the cause made the tick
        // send.
        fake.sent.clear();
        c.cause(*this);
        Tick();
        EXPECT_FALSE(Turning());
        EXPECT_EQ(t.Slot(1).TurnTimer, 0);
        EXPECT_EQ(fake.sent, (std::vector<Sent>{{Sent::Stop, 0.0}}));
    }
}

TEST_F(ControllerTickTest, StopAtRestStillGoesToTheController) {
    Tick();
    Move(-1);
    Tick();
    // Nothing was turning, so the Stop follows from the request alone. The tick that hands it over
    // also clears StopRequest.
    EXPECT_EQ(fake.sent, (std::vector<Sent>{{Sent::Stop, 0.0}}));
    EXPECT_FALSE(t.Slot(1).StopRequest);
}

TEST_F(ControllerTickTest, MinimumDeltaRefusalsAsOnTheCard) {
    Report(100.0);
    Tick();
    // From a heading of 100, 103 is still refused and 104 is the first azimuth taken, which pins
    // the edge of MinimumDelta. A refusal at rest must also leave the controller without any
    // message.
    for (int16_t az : {100, 101, 102, 103}) {
        SCOPED_TRACE(az);
        EXPECT_EQ(Move(az), -1);
        Tick();
        EXPECT_FALSE(Turning());
    }
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(Move(104), 0);
    EXPECT_EQ(t.Slot(1).TargetIndex, 73);
    Tick();
    EXPECT_EQ(fake.sent, (std::vector<Sent>{{Sent::Move, 104.0}}));
}

TEST_F(ControllerTickTest, ShortMoveDuringATurnRetargetsNearThePresentHeading) {
    Report(100.0);
    Tick();
    Move(250);
    Tick();
    Report(177.0);
    Tick();
    ASSERT_EQ(Heading(), 177);
    // The result -1 does not mean that nothing changed: from 177 the move to 180 is refused, yet
    // during a turn it replaces the target 250, and the next tick sends the new one.
    EXPECT_EQ(Move(180), -1);  // within MinimumDelta: refused, but the target moves
    Tick();
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[1], (Sent{Sent::Move, 180.0}));
    EXPECT_TRUE(Turning());
    // The fake arrives exactly where it was last sent, which must end the turn at 180 and not at
    // the old 250.
    Report(fake.sent[1].degrees);
    Tick();
    EXPECT_FALSE(Turning());
}

TEST_F(ControllerTickTest, EndsGoToTheScaleEnds) {
    Report(100.0);
    Tick();
    EXPECT_EQ(Move(-15), 0);  // R: the clockwise end
    Tick();
    // 360 and 0 are the same direction but opposite ends of this scale, so the number sent must
    // not be reduced to a compass bearing.
    EXPECT_EQ(fake.sent.back(), (Sent{Sent::Move, 360.0}));
    EXPECT_EQ(Move(-16), 0);  // L: the counter-clockwise end
    Tick();
    EXPECT_EQ(fake.sent.back(), (Sent{Sent::Move, 0.0}));
    Report(0.0);
    Tick();
    EXPECT_FALSE(Turning());
}

TEST_F(ControllerTickTest, ControllerThatSettlesShortOfTheTargetEndsTheTurn) {
    Report(100.0);
    Tick();
    Move(200);
    Tick();
    Report(198.0);  // its dead band: two degrees short, and stays there
    // After the jump to 198 the turn outlasts kSettleTicks ticks and ends on the one after them,
    // so the two checks fix the limit to the tick.
    Tick(kSettleTicks);
    EXPECT_TRUE(Turning());
    Tick();
    EXPECT_FALSE(Turning());
    // Far from the target, a rotator that stands still is left to the time-out.
    Move(300);
    Tick();
    // At 198 with 300 as the target the rotor is 102 degrees short, so standing still does not
    // count as arrival. The wait has to stay shorter than the turn's time-out, which would end the
    // turn as well.
    Tick(3 * kSettleTicks);
    EXPECT_TRUE(Turning());
}

TEST_F(ControllerTickTest, RefusedMoveEndsTheTurn) {
    Report(100.0);
    Tick();
    Move(200);
    Tick();
    // The refusal arrives after the Move has gone out, so it is a later tick that has to notice it
    // and drop the turn.
    fake.reading.refusedMoves = 1;
    Tick();
    EXPECT_FALSE(Turning());
    EXPECT_NE(fake.sent.back().kind, Sent::Stop);
}

TEST_F(ControllerTickTest, SlotWithoutControllerHasNoReadingAndNoTurn) {
    drives.Controller(1).Attach(nullptr);
    Move(200);
    Tick();
    EXPECT_FALSE(Turning());
    // Without the controllers at all the port is not touched either.
    Move(200);
    test::CardTick(t, ports);
    EXPECT_FALSE(Turning());
    EXPECT_TRUE(ports.events.empty());
}

TEST_F(ControllerTickTest, CardSlotsBesideAHamlibSlotKeepTheirPortSequence) {
    test::EnableWithFileDefaults(t, 2);
    // SetUp built the calibration before slot 2 was enabled, so it is built again.
    BuildCalibration(t);
    ports.input = 50;
    Tick(4);  // serves 1, 2, 1, 2
    // Two writes in four ticks: both come from slot 2, and the ticks that serve slot 1 write
    // nothing.
    EXPECT_EQ(ports.WrittenTo(t.OutputPort), (std::vector<uint8_t>{144, 144}));
    EXPECT_EQ(t.Slot(2).SmoothInput, 50);
}

struct HeadingCase {
    bool south;
    int16_t range;
    double reported;
    int expectedAzimuth;
};

TEST(IndexForHeading, MapsOntoTheSlotsScale) {
    // On a full circle a heading off the scale is brought back by whole turns: 500 gives 140 and
    // -170 gives 190. On a 90 degree range it stops at the nearer end, so 95 gives 90 and -5 gives
    // 0. An exact 360 stays 360 and does not become 0.
    const HeadingCase cases[] = {
        {true, 360, 0.0, 0},     {true, 360, 359.6, 360}, {true, 360, 360.0, 360}, {true, 360, 100.4, 100},
        {true, 360, 400.0, 40},  {true, 360, -10.0, 350}, {true, 360, 500.0, 140}, {false, 360, 10.0, 10},
        {false, 360, 190.0, 190}, {false, 360, -170.0, 190}, {false, 360, 370.0, 10}, {true, 90, 30.2, 30},
        {true, 90, -5.0, 0},     {true, 90, 95.0, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.south ? "South " : "North ") << c.range << " reported " << c.reported);
        RotorTable t;
        test::EnableWithFileDefaults(t, 1);
        t.Slot(1).CenterSouth = c.south;
        t.Slot(1).RotationRange = c.range;
        BuildCalibration(t);
        const int16_t shown = t.Slot(1).Calibration[IndexForHeading(t.Slot(1), c.reported)];
        EXPECT_EQ(shown, c.expectedAzimuth);
    }
}

TEST(IndexForHeading, EveryWholeDegreeShowsWithinOneDegree) {
    for (bool south : {true, false}) {
        RotorTable t;
        test::EnableWithFileDefaults(t, 1);
        t.Slot(1).CenterSouth = south;
        BuildCalibration(t);
        for (int az = 0; az < 360; ++az) {
            // The entry for 360 counts as 0 here. Taking the shorter way round then makes 359
            // against 0 one degree off and not 359.
            int shown = t.Slot(1).Calibration[IndexForHeading(t.Slot(1), az)] % 360;
            int off = std::abs(shown - az);
            EXPECT_LE(std::min(off, 360 - off), 1) << (south ? "South " : "North ") << az;
        }
    }
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

// A card slot switched to a controller in the settings dialog while its
// motor line was on: the card gets the idle byte once, so no motor is left
// running there.
TEST(ControllerTick, SwitchFromCardWhileTurningSwitchesCardLinesOff) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    t.Slot(1).BreakTime = 0;
    BuildCalibration(t);
    test::FakePorts ports;
    int16_t r = 0;
    uint16_t o = 0, i = 0;
    ProgramDrives drives(t, ports);
    RotorCommand(t, 1, kMove, 300, r, o, i);
    ControlTick(t, drives);
    ASSERT_EQ(ports.WrittenTo(438).back(), 128 | 5);
    t.Slot(1).Drive = DriveKind::Hamlib;
    ports.events.clear();
    ControlTick(t, drives);
    EXPECT_EQ(ports.WrittenTo(438), std::vector<uint8_t>{128});
    ControlTick(t, drives);
    EXPECT_EQ(ports.WrittenTo(438).size(), 1u) << "once only";
}

}  // namespace
}  // namespace zrk
