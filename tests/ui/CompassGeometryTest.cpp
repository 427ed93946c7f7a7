// SPDX-License-Identifier: GPL-3.0-or-later
// The dial's arithmetic on the 173 x 173 compass: centre (86, 86), radius 86,
// y growing downwards.
#include <gtest/gtest.h>

#include <ostream>

#include "ui/CompassGeometry.h"

namespace zrk {
namespace {

constexpr DialGeometry kDial{86, 86, 86};

void PrintTo(DialPoint p, std::ostream* os) { *os << '(' << p.x << ", " << p.y << ')'; }

struct AzimuthCase {
    int azimuth;
    DialPoint end;
};

void PrintTo(const AzimuthCase& c, std::ostream* os) { *os << "azimuth " << c.azimuth; }

class AzimuthToPoint : public ::testing::TestWithParam<AzimuthCase> {};

TEST_P(AzimuthToPoint, EndsOnTheCircle) {
    EXPECT_EQ(AzimuthEndPoint(kDial, GetParam().azimuth), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Dial, AzimuthToPoint,
                         ::testing::Values(AzimuthCase{0, {86, 0}}, AzimuthCase{45, {147, 25}},
                                           AzimuthCase{90, {172, 86}}, AzimuthCase{135, {147, 147}},
                                           AzimuthCase{180, {86, 172}}, AzimuthCase{225, {25, 147}},
                                           AzimuthCase{270, {0, 86}}, AzimuthCase{315, {25, 25}},
                                           AzimuthCase{360, {86, 0}}, AzimuthCase{450, {172, 86}},
                                           AzimuthCase{-90, {0, 86}}));

struct PointCase {
    DialPoint towards;
    int azimuth;
    DialPoint end;
};

void PrintTo(const PointCase& c, std::ostream* os) {
    *os << "towards ";
    PrintTo(c.towards, os);
}

class PointToAzimuth : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointToAzimuth, AzimuthAndEndOnTheCircle) {
    const PointedDirection pointed = PointedAzimuth(kDial, GetParam().towards);
    EXPECT_EQ(pointed.azimuth, GetParam().azimuth);
    EXPECT_EQ(pointed.end, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Dial, PointToAzimuth,
    ::testing::Values(
        // The centre itself points north.
        PointCase{{86, 86}, 0, {86, 0}},
        // Inside the disc: up the screen is north.
        PointCase{{86, 10}, 0, {86, 0}}, PointCase{{150, 86}, 90, {172, 86}},
        PointCase{{86, 150}, 180, {86, 172}}, PointCase{{10, 86}, 270, {0, 86}},
        PointCase{{100, 72}, 45, {147, 25}}, PointCase{{100, 100}, 135, {147, 147}},
        PointCase{{72, 100}, 225, {25, 147}}, PointCase{{72, 72}, 315, {25, 25}},
        // One pixel either side of north, on the border: 89.3 and 90.7 degrees
        // from the x axis round to 1 and, wrapped, 359.
        PointCase{{87, 0}, 1, {87, 0}}, PointCase{{85, 0}, 359, {85, 0}},
        // Outside the disc, as a drag beyond the image reports: the line still
        // ends on the circle.
        PointCase{{300, -128}, 45, {147, 25}}, PointCase{{-5000, 86}, 270, {0, 86}},
        PointCase{{86, 30000}, 180, {86, 172}}));

TEST(DialGeometry, CentreAndRadiusAreTheDials) {
    constexpr DialGeometry small{10, 20, 5};
    EXPECT_EQ(AzimuthEndPoint(small, 90), (DialPoint{15, 20}));
    EXPECT_EQ(PointedAzimuth(small, {10, 20}).end, (DialPoint{10, 15}));
}

// A target line drawn by azimuth is removed by drawing towards its end point.
TEST(DialGeometry, EndPointOfAnAzimuthPointsBackToIt) {
    for (int azimuth = 0; azimuth <= 360; ++azimuth) {
        const DialPoint end = AzimuthEndPoint(kDial, azimuth);
        const PointedDirection back = PointedAzimuth(kDial, end);
        EXPECT_EQ(back.end, end) << azimuth;
        EXPECT_EQ(back.azimuth, azimuth % 360) << azimuth;
    }
}

TEST(DialGeometry, HalvesRoundToEven) {
    struct {
        double value;
        int nearest;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {86.5, 86}, {0.49999999999999994, 0}, {60.8, 61}};
    for (const auto& c : cases) EXPECT_EQ(NearestWhole(c.value), c.nearest) << c.value;
}

}  // namespace
}  // namespace zrk
