// SPDX-License-Identifier: GPL-3.0-or-later
// Following the sun and the moon on the simulated card: whole days run on a
// clock stepped by hand, the sky and the rotators on the same clock, every
// control tick of the day served (about 785 000 of them).
#include "sky/BodyFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

constexpr double kTickSeconds = 0.110;
// 2024-06-21 00:00 UTC and 2024-03-10 00:00 UTC.
constexpr double kMidsummer = 1718928000.0;
constexpr double kMarch = 1710028800.0;

double AngleBetween(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// Slot 1 turns the azimuth, slot 2 the elevation, both on the simulated card.
struct SkyRig {
    RotorTable t;
    SimulatedCard card{436, 438, 439};
    ProgramDrives drives{t, card};
    double now;

    explicit SkyRig(double start, bool centreSouth = true) : now(start) {
        card.SetClock([this] { return now; });
        card.SetLogLimit(0);
        test::EnableWithFileDefaults(t, 1, "Az");
        test::EnableWithFileDefaults(t, 2, "El");
        t.Slot(1).CenterSouth = centreSouth;
        t.Slot(1).BreakTime = 5;
        t.Slot(2).RotationRange = 90;
        t.Slot(2).MinimumDelta = 2;
        t.Slot(2).BreakTime = 5;
        t.Locator = "JO01AA";  // 51.0 N, 0.0 E: the sun stands south at noon
        BuildCalibration(t);
        card.Rotator(1).travelDeg = 360;
        card.Rotator(1).positionDeg = 200;
        card.Rotator(2).travelDeg = 90;
        card.Rotator(2).positionDeg = 45;
        card.Rotator(2).speedDegPerSec = 2.0;
    }
    int16_t Heading(int slot) const { return t.Slot(slot).Calibration[t.Slot(slot).SmoothInput]; }
    bool Turning(int slot) const { return t.Slot(slot).TurnLeft || t.Slot(slot).TurnRight; }
};

struct DayRecord {
    int ticksAbove = 0;
    int azimuthOutside = 0;    // ticks above the horizon farther than MinimumDelta + 1 from the body
    int elevationOutside = 0;
    double worstAzimuth = 0;
    double worstElevation = 0;
    int timeOuts = 0;          // turns that ran until MaxTurnTime stopped them
    int longTurns = 0;         // moves of more than 180 degrees
    std::optional<std::string> ended;
};

DayRecord RunDay(SkyRig& rig, BodyFollower& follower, double seconds) {
    DayRecord r;
    const double end = rig.now + seconds;
    uint32_t commands = rig.t.Slot(1).Commands;
    while (rig.now < end) {
        ControlTick(rig.t, rig.drives);
        if (auto ended = follower.Tick(rig.t, rig.drives, rig.now)) {
            r.ended = ended;
            break;
        }
        for (int slot : {1, 2}) {
            const RotorSlot& s = rig.t.Slot(slot);
            if (rig.Turning(slot) && s.TurnTimer <= 1) ++r.timeOuts;
        }
        if (rig.t.Slot(1).Commands != commands) {
            commands = rig.t.Slot(1).Commands;
            const int16_t target = rig.t.Slot(1).Calibration[static_cast<size_t>(rig.t.Slot(1).TargetIndex)];
            if (std::abs(target - rig.Heading(1)) > 180) ++r.longTurns;
        }
        const FollowView& v = follower.View();
        if (v.aboveHorizon) {
            ++r.ticksAbove;
            const double az = std::abs(AngleBetween(rig.Heading(1), v.position.azimuthDeg));
            // The elevation slot turns no lower than the horizon.
            const double el = std::abs(rig.Heading(2) - std::max(0.0, v.position.elevationDeg));
            r.worstAzimuth = std::max(r.worstAzimuth, az);
            r.worstElevation = std::max(r.worstElevation, el);
            if (az > rig.t.Slot(1).MinimumDelta + 1.0) ++r.azimuthOutside;
            if (el > rig.t.Slot(2).MinimumDelta + 1.0) ++r.elevationOutside;
        }
        rig.now += kTickSeconds;
    }
    return r;
}

class FollowADay : public ::testing::TestWithParam<Body> {};

TEST_P(FollowADay, SlotsKeepWithinMinimumDeltaAndOneDegree) {
    const Body body = GetParam();
    const double start = body == Body::Sun ? kMidsummer : kMarch;
    SkyRig rig(start);
    BodyFollower follower(body, {1, 2}, rig.t);

    // The first hour of the night: the slots go to where the body rises
    // and wait there at elevation 0.
    const DayRecord night = RunDay(rig, follower, 3600);
    ASSERT_FALSE(night.ended) << *night.ended;
    ASSERT_FALSE(follower.View().aboveHorizon);
    ASSERT_TRUE(follower.View().riseAzimuthDeg && follower.View().next.rise);
    EXPECT_LE(std::abs(AngleBetween(rig.Heading(1), *follower.View().riseAzimuthDeg)), 3 + 1.0);
    EXPECT_LE(rig.Heading(2), 2 + 1);

    const uint32_t movesBefore = rig.t.Slot(1).Commands + rig.t.Slot(2).Commands;
    const DayRecord day = RunDay(rig, follower, 23 * 3600);
    ASSERT_FALSE(day.ended) << *day.ended;
    EXPECT_GT(day.ticksAbove, 6 * 3600 / kTickSeconds);
    EXPECT_EQ(day.azimuthOutside, 0) << "worst " << day.worstAzimuth;
    EXPECT_EQ(day.elevationOutside, 0) << "worst " << day.worstElevation;
    EXPECT_EQ(day.timeOuts, 0);
    // At most the turn back to where it rises, after it has set.
    EXPECT_LE(day.longTurns, 1);
    EXPECT_FALSE(rig.t.Slot(1).Lock || rig.t.Slot(2).Lock);
    // Moves only as the body moves on: no chatter. The body travels at most
    // about 300 degrees of azimuth and 2 x 60 of elevation in the day.
    const uint32_t moves = rig.t.Slot(1).Commands + rig.t.Slot(2).Commands - movesBefore;
    EXPECT_LT(moves, 300 / 3 + 120 / 2 + 20) << moves;
}

INSTANTIATE_TEST_SUITE_P(Bodies, FollowADay, ::testing::Values(Body::Sun, Body::Moon),
                         [](const ::testing::TestParamInfo<Body>& param) { return BodyName(param.param); });

// A rotor with its stops in the south follows the sun through noon: it
// turns round the other way once, at once, and never runs into a stop
// until the turn time-out stops it.
TEST(FollowThroughAStop, TurnsRoundOnceAtNoon) {
    SkyRig rig(kMidsummer, false);
    BodyFollower follower(Body::Sun, {1, 2}, rig.t);
    ASSERT_FALSE(RunDay(rig, follower, 3600).ended);
    const DayRecord day = RunDay(rig, follower, 23 * 3600);
    ASSERT_FALSE(day.ended) << *day.ended;
    EXPECT_EQ(day.longTurns, 1);
    EXPECT_EQ(day.timeOuts, 0);
    // Outside the band only while it turns round: about 360 degrees at 6
    // degrees a second, with the brake's delays.
    EXPECT_LT(day.azimuthOutside * kTickSeconds, 360 / 6.0 + 5);
    EXPECT_EQ(day.elevationOutside, 0);
}

TEST(FollowEnds, OnAnotherCommandALockOrTheClose) {
    for (const char* how : {"move", "stop", "lock", "elevation", "close"}) {
        SCOPED_TRACE(how);
        SkyRig rig(kMidsummer + 12 * 3600);
        BodyFollower follower(Body::Sun, {1, 2}, rig.t);
        ASSERT_FALSE(RunDay(rig, follower, 60).ended);
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        const std::string h = how;
        if (h == "move") RotorCommand(rig.t, 1, kMove, 90, r, o, i);
        if (h == "stop") RotorCommand(rig.t, 1, kMove, kMoveStop, r, o, i);
        if (h == "lock") RotorCommand(rig.t, 1, kLock, 0, r, o, i);
        if (h == "elevation") RotorCommand(rig.t, 2, kMove, 10, r, o, i);
        if (h == "close") rig.t.Closing = true;
        const std::optional<std::string> ended = follower.Tick(rig.t, rig.drives, rig.now + 1);
        ASSERT_TRUE(ended);
        const std::string expected = h == "close"       ? "Following the Sun ended: the program is closing: only stops are taken."
                                     : h == "elevation" ? "Following the Sun ended: rotator 2 was given another command."
                                                        : "Following the Sun ended: rotator 1 was given another command.";
        EXPECT_EQ(*ended, expected);
    }
}

// Before the first reading the follower waits for it; a slot that stalled
// the way the body lies ends the following rather than press on.
TEST(FollowEnds, WaitsForTheFirstReadingAndEndsAtAStall) {
    SkyRig rig(kMidsummer + 12 * 3600);
    BodyFollower follower(Body::Sun, {1, 2}, rig.t);
    for (int slot : {1, 2}) rig.t.Slot(slot).HasReading = false;
    EXPECT_FALSE(follower.Tick(rig.t, rig.drives, rig.now));
    EXPECT_FALSE(rig.Turning(1));
    ASSERT_FALSE(RunDay(rig, follower, 60).ended);

    SkyRig stalled(kMidsummer + 12 * 3600);
    BodyFollower after(Body::Sun, {1, 2}, stalled.t);
    stalled.t.Slot(1).StalledLeft = stalled.t.Slot(1).StalledRight = true;
    const DayRecord r = RunDay(stalled, after, 60);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(*r.ended, "Following the Sun ended: rotator 1 stalled turning that way: turn it back or press STOP first.");
}

TEST(FollowIndex, KeepsTheBranchAndLeavesTheStopsOut) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    t.Slot(1).RotationRange = 450;  // 90 degrees of overlap
    BuildCalibration(t);
    RotorSlot& s = t.Slot(1);
    // The entry the slot is turned to for azimuth 20.
    const auto twenty = [&] { return s.Calibration[static_cast<size_t>(FollowIndex(s, 20.0, false))]; };
    s.SmoothInput = 10;  // heading about 18
    EXPECT_NEAR(twenty(), 20, 1);
    s.SmoothInput = 220;  // heading about 388
    EXPECT_NEAR(twenty(), 380, 1);
    // The north stop (0) only when nothing else is near: azimuth 0.2 is
    // reached at the entry above it, or at 360 on the upper branch.
    s.SmoothInput = 10;
    const int index = FollowIndex(s, 0.2, false);
    EXPECT_NE(index, 0);
    EXPECT_LE(std::abs(AngleBetween(s.Calibration[static_cast<size_t>(index)], 0.2)), 1.6);
}

TEST(OwnPlaceOf, LatitudeAndLongitudeNearTheLocatorWin) {
    RotorTable t;
    t.Locator = "IO91WM";
    const GeoPlace centre = LocatorCentre("IO91WM");
    EXPECT_EQ(OwnPlace(t).latitudeDeg, centre.latitudeDeg);
    t.Latitude = 51.4769;
    t.Longitude = -0.0005;
    EXPECT_EQ(OwnPlace(t).latitudeDeg, 51.4769);
    EXPECT_EQ(OwnPlace(t).longitudeDeg, -0.0005);
    t.Locator = "JN76TO";  // a locator changed since: its own centre
    EXPECT_EQ(OwnPlace(t).latitudeDeg, LocatorCentre("JN76TO").latitudeDeg);
}

}  // namespace
}  // namespace zrk
