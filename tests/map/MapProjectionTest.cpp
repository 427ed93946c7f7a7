// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "locator/Locator.h"
#include "map/MapProjection.h"

namespace zrk {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Difference of two bearings in degrees, -180 to 180.
double BearingDiff(double a, double b) { return std::remainder(a - b, 360.0); }

double Radius(PlanePoint q) { return std::hypot(q.x, q.y); }

struct DistanceCase {
    GeoPoint from;
    GeoPoint to;
    double km;
    double bearingDeg;
};

TEST(GreatCircle, KnownDistancesAndBearings) {
    const DistanceCase cases[] = {
        {{0, 0}, {0, 90}, 10007.5, 90.0},                            // a quarter of the equator
        {{0, 0}, {10, 0}, 1111.9, 0.0},                              // ten degrees north
        {{-90, 0}, {90, 0}, 20015.1, 0.0},                           // pole to pole
        {{51.5074, -0.1278}, {40.7128, -74.0060}, 5570.2, 288.3},    // London to New York
        {{0, 0}, {45, 90}, 10007.5, 45.0},                           // a right spherical triangle
        {{60, 0}, {60, 180}, 6671.7, 0.0},                           // over the pole
        {{-30, 20}, {-30, -160}, 13343.4, 180.0},                    // over the south pole
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(DistanceKm(c.from, c.to), c.km, 1.0) << c.to.latitudeDeg;
        EXPECT_NEAR(BearingDiff(InitialBearingDeg(c.from, c.to), c.bearingDeg), 0.0, 0.1) << c.to.latitudeDeg;
        // Going that far at that bearing arrives there.
        const GeoPoint there = Destination(c.from, InitialBearingDeg(c.from, c.to), CentralAngleRad(c.from, c.to));
        EXPECT_NEAR(DistanceKm(there, c.to), 0.0, 0.01);
    }
}

TEST(GreatCircle, LongPathBearingIsTheOppositeDirection) {
    const int cases[][2] = {{0, 180}, {90, 270}, {180, 0}, {291, 111}, {359, 179}, {360, 180}};
    for (const auto& c : cases) EXPECT_EQ(LongPathBearing(c[0]), c[1]) << c[0];
}

TEST(GreatCircle, LocatorOfAPlaceIsTheSubsquareThatHoldsIt) {
    for (const char* loc : {"JO11SL", "FN20XR", "QF56OD", "RE78IR", "AA00AA", "RR99XX", "JN35AA", "KP20LE"})
        EXPECT_EQ(LocatorOf(LocatorCentre(loc)), loc);
    EXPECT_EQ(LocatorOf({90.0, 180.0}), "RR99XX") << "the north-east corner of the grid";
    EXPECT_EQ(LocatorOf({-90.0, -180.0}), "AA00AA");
    EXPECT_EQ(LocatorOf({0.0, 0.0}), "JJ00AA");
    EXPECT_EQ(LocatorOf({51.5074, -0.1278}), "IO91WM");
}

const GeoPoint kCentres[] = {
    LocatorCentre("JO11SL"), LocatorCentre("QF56OD"), {0, 0}, {89.5, 20}, {-70, -170}, {35, 179.9},
};

TEST(AzimuthalEquidistant, DistanceFromTheCentreIsTheGreatCircleDistance) {
    for (const GeoPoint& centre : kCentres) {
        const AzimuthalEquidistant map(centre);
        const PlanePoint c = map.Project(centre);
        EXPECT_NEAR(Radius(c), 0.0, 1e-9);
        for (double bearing : {0.0, 45.0, 90.0, 135.0, 200.0, 291.0, 359.0}) {
            for (double angle : {0.01, 0.5, 1.0, 2.0, 3.0, 3.13}) {
                const PlanePoint q = map.Project(Destination(centre, bearing, angle));
                EXPECT_NEAR(Radius(q), angle / kPi, 1e-9) << bearing << " " << angle;
                EXPECT_NEAR(BearingDiff(PlaneBearingDeg(q), bearing), 0.0, 1e-6) << bearing << " " << angle;
                // And back again.
                const auto place = map.Unproject(q);
                ASSERT_TRUE(place.has_value());
                EXPECT_NEAR(CentralAngleRad(*place, Destination(centre, bearing, angle)), 0.0, 1e-9);
            }
        }
    }
}

TEST(AzimuthalEquidistant, AntipodeLiesOnTheRimAndNothingBeyond) {
    for (const GeoPoint& centre : kCentres) {
        const AzimuthalEquidistant map(centre);
        EXPECT_NEAR(Radius(map.Project(Antipode(centre))), 1.0, 1e-9);
        EXPECT_FALSE(map.Unproject({0.8, 0.8}).has_value());
        EXPECT_FALSE(map.Unproject({0.0, -1.0001}).has_value());
        const auto rim = map.Unproject({1.0, 0.0});
        ASSERT_TRUE(rim.has_value());
        EXPECT_NEAR(CentralAngleRad(*rim, Antipode(centre)), 0.0, 1e-6);
    }
}

TEST(AzimuthalEquidistant, NorthIsUpEastIsRight) {
    const AzimuthalEquidistant map({0, 0});
    const PlanePoint north = map.Project({45, 0});
    EXPECT_NEAR(north.x, 0.0, 1e-12);
    EXPECT_NEAR(north.y, 0.25, 1e-12);
    const PlanePoint east = map.Project({0, 90});
    EXPECT_NEAR(east.x, 0.5, 1e-12);
    EXPECT_NEAR(east.y, 0.0, 1e-12);
    const PlanePoint west = PlaneDirection(270, 1.0);
    EXPECT_NEAR(west.x, -1.0, 1e-12);
    EXPECT_NEAR(west.y, 0.0, 1e-12);
}

struct PathCase {
    const char* own;
    const char* target;
};

// The bearings of the go-to entry's table of cases.
const PathCase kPaths[] = {
    {"JO11SL", "FN20XR"}, {"JO11SL", "KP20LE"}, {"JO11SL", "QF56OD"}, {"JO11SL", "JO21SL"},
    {"JO11SL", "JO01SL"}, {"QF56OD", "RE78IR"}, {"RE78IR", "QF56OD"}, {"JO11SL", "AA00AA"},
    {"JO11SL", "JO12SL"}, {"JO11SL", "JO10SL"},
};

TEST(PathFromCentre, LeavesTheCentreAtTheBearingOfTheGoToAndEndsAtTheStation) {
    for (const auto& c : kPaths) {
        const GeoPoint own = LocatorCentre(c.own);
        const GeoPoint target = LocatorCentre(c.target);
        const AzimuthalEquidistant map(own);
        const int bearing = LocatorBearing(c.target, c.own);
        const auto path = PathFromCentre(map, InitialBearingDeg(own, target), CentralAngleRad(own, target));
        ASSERT_EQ(path.size(), 1u) << c.target;
        ASSERT_GE(path[0].size(), 2u);
        EXPECT_NEAR(Radius(path[0].front()), 0.0, 1e-9);
        // The first segment, seen from the centre, points where the compass does.
        EXPECT_NEAR(BearingDiff(PlaneBearingDeg(path[0][1]), bearing), 0.0, 0.6) << c.own << " " << c.target;
        const PlanePoint end = map.Project(target);
        EXPECT_NEAR(path[0].back().x, end.x, 1e-6);
        EXPECT_NEAR(path[0].back().y, end.y, 1e-6);

        // The long path leaves the other way, crosses the rim once and comes
        // back to the same station.
        const auto lp = LongPathFromCentre(map, InitialBearingDeg(own, target), CentralAngleRad(own, target));
        ASSERT_EQ(lp.size(), 2u) << c.target;
        EXPECT_NEAR(BearingDiff(PlaneBearingDeg(lp[0][1]), LongPathBearing(bearing)), 0.0, 0.6) << c.target;
        EXPECT_GT(Radius(lp[0].back()), 0.98);
        EXPECT_GT(Radius(lp[1].front()), 0.98);
        EXPECT_NEAR(lp[1].back().x, end.x, 1e-6);
        EXPECT_NEAR(lp[1].back().y, end.y, 1e-6);
    }
}

TEST(ProjectLine, IsCutWhereItCrossesTheAntipodeAndNeverJumps) {
    const GeoPoint own = LocatorCentre("JO11SL");
    const AzimuthalEquidistant map(own);
    // The meridian through the antipode.
    std::vector<GeoPoint> meridian;
    const GeoPoint anti = Antipode(own);
    for (int lat = -90; lat <= 90; lat += 5) meridian.push_back({double(lat), anti.longitudeDeg});
    const auto lines = ProjectLine(map, meridian);
    EXPECT_GE(lines.size(), 2u);
    for (const auto& line : lines)
        for (size_t i = 1; i < line.size(); ++i)
            EXPECT_LE(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y), 0.25);
    // A short line near the centre stays one piece, with points in between.
    const auto near = ProjectLine(map, {{50, 0}, {52, 10}});
    ASSERT_EQ(near.size(), 1u);
    EXPECT_GT(near[0].size(), 2u);
}

// 2024: March equinox 20 March 03:06 UTC, June solstice 20 June 20:51 UTC,
// December solstice 21 December 09:20 UTC.
TEST(SubsolarPoint, FollowsTheSeasonsAndTheDay) {
    EXPECT_NEAR(SubsolarPoint(1710903960).latitudeDeg, 0.0, 0.05);
    EXPECT_NEAR(SubsolarPoint(1718916660).latitudeDeg, 23.44, 0.05);
    EXPECT_NEAR(SubsolarPoint(1734772800).latitudeDeg, -23.44, 0.05);
    // Noon UTC on 15 April (the equation of time near zero) has the sun over
    // Greenwich; on 3 November the sun is 16 minutes early: 4 degrees west.
    EXPECT_NEAR(SubsolarPoint(1713182400).longitudeDeg, 0.0, 0.3);
    EXPECT_NEAR(SubsolarPoint(1730635200).longitudeDeg, -4.1, 0.3);
    // Six hours later it stands a quarter of the way round to the west.
    EXPECT_NEAR(SubsolarPoint(1713182400 + 6 * 3600).longitudeDeg, -90.0, 0.3);
}

// The moon on 1992 April 12 at 0h dynamical time (59 s before 0h UT), as
// the almanac example of Meeus's Astronomical Algorithms (47.a) has it:
// apparent right ascension 134.688470 degrees, declination +13.768368.
// The apparent sidereal time at that moment, worked out apart from the
// code with the IAU 1982 formula and the example's nutation (0.004610
// degrees in longitude, obliquity 23.440636), is 200.19995 degrees: the
// moon stands over longitude 134.68847 - 200.19995 = -65.51148.
TEST(SublunarPoint, StandsWhereThePublishedMoonPositionPutsIt) {
    const GeoPoint moon = SublunarPoint(703036741);
    EXPECT_NEAR(moon.latitudeDeg, 13.768368, 0.02);
    EXPECT_NEAR(moon.longitudeDeg, -65.51148, 0.03);
    // An hour on it has gone west by the earth's turn (15.04 degrees) less
    // the moon's own motion eastwards that day (about 0.55).
    EXPECT_NEAR(SublunarPoint(703036741 + 3600).longitudeDeg, -65.51148 - 14.5, 0.3);
}

TEST(Terminator, IsNinetyDegreesFromTheSunAndDividesDayFromNight) {
    const GeoPoint sun = SubsolarPoint(1734772800);
    const auto line = Terminator(sun, 90);
    ASSERT_EQ(line.size(), 91u);
    for (const GeoPoint& p : line) EXPECT_NEAR(CentralAngleRad(p, sun), kPi / 2, 1e-9);
    EXPECT_FALSE(InNight(sun, sun));
    EXPECT_TRUE(InNight(Antipode(sun), sun));
    EXPECT_TRUE(InNight({80, 0}, sun)) << "the arctic in December";
    EXPECT_FALSE(InNight({-80, 0}, sun));

    const AzimuthalEquidistant map(LocatorCentre("JO11SL"));
    const SunLight light(map, sun);
    // asin near its ends turns rounding into thousandths of a degree.
    EXPECT_NEAR(light.AltitudeDeg(map.Project(sun)), 90.0, 1e-3);
    EXPECT_NEAR(light.AltitudeDeg(map.Project(Antipode(sun))), -90.0, 1e-3);
    for (size_t i = 0; i < line.size(); i += 10) EXPECT_NEAR(light.AltitudeDeg(map.Project(line[i])), 0.0, 1e-6);
}

TEST(FieldCentre, IsTheMiddleOfTheField) {
    EXPECT_EQ(LocatorOf(FieldCentre(0, 0)).substr(0, 2), "AA");
    EXPECT_EQ(LocatorOf(FieldCentre(9, 14)).substr(0, 2), "JO");
    EXPECT_EQ(LocatorOf(FieldCentre(17, 17)).substr(0, 2), "RR");
    EXPECT_DOUBLE_EQ(FieldCentre(9, 14).latitudeDeg, 55.0);
    EXPECT_DOUBLE_EQ(FieldCentre(9, 14).longitudeDeg, 10.0);
}

// Simplifying for the scale keeps the ends and every point that bends the
// line by more than the tolerance, and nothing else.
TEST(SimplifyLine, KeepsTheShapeAboveTheTolerance) {
    struct Case {
        const char* what;
        PlaneLine line;
        size_t kept;
    };
    const Case cases[] = {
        {"two points", {{0, 0}, {1, 1}}, 2},
        {"points along a straight line", {{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}}, 2},
        {"a zigzag under the tolerance", {{0, 0}, {0.1, 0.004}, {0.2, -0.004}, {0.3, 0.004}, {0.4, 0}}, 2},
        {"a zigzag over it", {{0, 0}, {0.1, 0.02}, {0.2, -0.02}, {0.3, 0.02}, {0.4, 0}}, 5},
        {"a corner", {{0, 0}, {0.5, 0.001}, {1, 0}, {1, 0.5}, {1, 1}}, 3},
        {"a closed square: its corners and the end again", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 5},
        {"a closed square with points along its sides", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}, {0, 0}}, 5},
    };
    for (const Case& c : cases) {
        const PlaneLine simple = SimplifyLine(c.line, 0.01);
        EXPECT_EQ(simple.size(), c.kept) << c.what;
        ASSERT_FALSE(simple.empty());
        EXPECT_EQ(simple.front().x, c.line.front().x) << c.what;
        EXPECT_EQ(simple.back().y, c.line.back().y) << c.what;
    }
    EXPECT_DOUBLE_EQ(LineExtent({{0, 0}, {0.2, -0.1}, {0.1, 0.3}}), 0.4);
    EXPECT_DOUBLE_EQ(LineExtent({}), 0);
}

}  // namespace
}  // namespace zrk
