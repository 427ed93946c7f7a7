// SPDX-License-Identifier: GPL-3.0-or-later
// The steering facade: one rounding, one elevation partner, moves in pairs,
// and a move held behind a stop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/Steering.h"
#include "support/MoveState.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

TEST(WholeDegrees, OneRoundingForEveryLink) {
    const struct {
        double degrees;
        Axis axis;
        int expected;  // -1 for none
    } cases[] = {
        {200.4, Axis::Azimuth, 200},   {200.5, Axis::Azimuth, 200},  {201.5, Axis::Azimuth, 202},
        {-90.0, Axis::Azimuth, 270},   {-0.4, Axis::Azimuth, 0},     {-360.0, Axis::Azimuth, 0},
        {-361.0, Axis::Azimuth, -1},   {999.4, Axis::Azimuth, 999},  {1000.0, Axis::Azimuth, -1},
        {-1.0, Axis::Elevation, -1},   {-0.4, Axis::Elevation, 0},   {90.5, Axis::Elevation, 90},
        {std::numeric_limits<double>::quiet_NaN(), Axis::Azimuth, -1},
        {std::numeric_limits<double>::infinity(), Axis::Azimuth, -1},
    };
    for (const auto& c : cases) {
        const auto whole = WholeDegrees(c.degrees, c.axis);
        EXPECT_EQ(whole ? int{*whole} : -1, c.expected) << c.degrees;
    }
}

TEST(ElevationPartner, TheSettingFirstThenTheControllersOwnAxis) {
    RotorTable t;
    for (int n = 1; n <= 4; ++n) test::EnableWithFileDefaults(t, n);
    EXPECT_EQ(ElevationPartner(t, 1), 0);
    t.Slot(1).ControllerElevation = 3;
    EXPECT_EQ(ElevationPartner(t, 1), 3) << "the elevation axis of slot 1's controller";
    EXPECT_EQ(ElevationPartner(t, 2), 0);
    t.NetworkElevationRotor = 4;
    EXPECT_EQ(ElevationPartner(t, 1), 4) << "the setting names the partner of every slot";
    EXPECT_EQ(ElevationPartner(t, 2), 4);
    EXPECT_EQ(ElevationPartner(t, 4), 0) << "no slot is its own partner";
    t.Slot(4).Enabled = false;
    EXPECT_EQ(ElevationPartner(t, 1), 3);
    t.Slot(3).Enabled = false;
    EXPECT_EQ(ElevationPartner(t, 1), 0);
    EXPECT_EQ(ElevationPartner(t, 0), 0);
    EXPECT_EQ(ElevationPartner(t, 5), 0);
}

TEST(SteerPair, BothAxesOrNeither) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    test::EnableWithFileDefaults(t, 2);
    t.Slot(2).RotationRange = 90;
    BuildCalibration(t);
    t.Slot(1).SmoothInput = 70;  // 100 degrees
    t.Slot(2).SmoothInput = 57;  // 20 degrees
    const RotorTable atRest = t;

    EXPECT_EQ(SteerPair(t, 1, 200, 2, 120), MoveVerdict::OutOfRange);
    EXPECT_EQ(test::StateOf(t.Slot(1)), test::StateOf(atRest.Slot(1))) << "the azimuth waits for the elevation";

    t.Slot(1).Lock = true;
    EXPECT_EQ(SteerPair(t, 1, 200, 2, 45), MoveVerdict::Locked);
    EXPECT_EQ(test::StateOf(t.Slot(2)), test::StateOf(atRest.Slot(2)));
    t.Slot(1).Lock = false;

    // An azimuth already there does not hold up the elevation.
    EXPECT_EQ(SteerPair(t, 1, 101, 2, 45), MoveVerdict::TooShort);
    EXPECT_TRUE(Turning(t.Slot(2)));
    EXPECT_EQ(SteerPair(t, 1, 200, 2, 45), MoveVerdict::Ok);
    EXPECT_TRUE(Turning(t.Slot(1)));
    EXPECT_EQ(StopPair(t, 1, 2), MoveVerdict::Ok);
    EXPECT_TRUE(t.Slot(1).StopRequest && t.Slot(2).StopRequest);
}

TEST(HeldMove, ALaterMoveReplacesItAndAStopDropsIt) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    BuildCalibration(t);
    t.Slot(1).SmoothInput = 70;  // 100 degrees
    ASSERT_EQ(Stop(t, 1), MoveVerdict::Ok);
    EXPECT_EQ(Steer(t, 1, 200), MoveVerdict::Ok);
    EXPECT_EQ(t.Slot(1).HeldMove, 200);
    EXPECT_FALSE(Turning(t.Slot(1))) << "the stop is served first";
    EXPECT_EQ(Steer(t, 1, 250), MoveVerdict::Ok);
    EXPECT_EQ(t.Slot(1).HeldMove, 250);
    // Within MinimumDelta of the heading: the stop leaves the rotor there.
    EXPECT_EQ(Steer(t, 1, 101), MoveVerdict::TooShort);
    EXPECT_EQ(t.Slot(1).HeldMove, -1);
    EXPECT_EQ(Steer(t, 1, 250), MoveVerdict::Ok);
    ASSERT_EQ(Stop(t, 1), MoveVerdict::Ok);
    EXPECT_EQ(t.Slot(1).HeldMove, -1);
    // A refused move is held as little as it is carried out.
    t.Slot(1).Lock = true;
    EXPECT_EQ(Steer(t, 1, 250), MoveVerdict::Locked);
    EXPECT_EQ(t.Slot(1).HeldMove, -1);
}

}  // namespace
}  // namespace zrk
