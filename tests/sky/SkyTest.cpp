// SPDX-License-Identifier: GPL-3.0-or-later
// Positions of the sun and the moon against published values: the worked
// examples of Jean Meeus, "Astronomical Algorithms" (2nd ed., 1998), and
// almanac times of sunrise and sunset.
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zrk {
namespace {

// Seconds since 1970 of a UTC date and time.
double Utc(int year, int month, int day, int hour, int minute, double second = 0) {
    // Days from civil (proleptic Gregorian).
    const int y = year - (month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468.0;
    return days * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

double Degrees(double d, double m, double s) { return d + m / 60.0 + s / 3600.0; }

TEST(Sky, JulianDaysOfMeeusExamples) {
    // Example 7.a: 1957 October 4.81 is JD 2436116.31.
    EXPECT_NEAR(JulianDay(Utc(1957, 10, 4, 19, 26, 24)), 2436116.31, 1e-6);
    EXPECT_NEAR(JulianDay(Utc(2000, 1, 1, 12, 0)), 2451545.0, 1e-9);
    EXPECT_NEAR(UnixSeconds(2451545.0), Utc(2000, 1, 1, 12, 0), 1e-3);
}

TEST(Sky, SunAndMoonAgainstMeeus) {
    // Example 25.b: the sun on 1992 October 13.0 TD.
    const Equatorial sun = ApparentEquatorial(Body::Sun, 2448908.5);
    // Within 0.01 degrees: far finer than any rotor reading.
    EXPECT_NEAR(sun.rightAscensionDeg, 198.378178, 0.01);
    EXPECT_NEAR(sun.declinationDeg, -7.783871, 0.01);
    // Example 47.a: the moon on 1992 April 12.0 TD.
    const Equatorial moon = ApparentEquatorial(Body::Moon, 2448724.5);
    EXPECT_NEAR(moon.rightAscensionDeg, 134.688470, 0.02);
    EXPECT_NEAR(moon.declinationDeg, 13.768368, 0.02);
}

TEST(Sky, HorizontalCoordinatesAgainstMeeus) {
    // Example 13.b: Venus seen from the US Naval Observatory in Washington on
    // 1987 April 10 at 19:21:00 UT: azimuth 68.0337 degrees west of south,
    // altitude 15.1249 degrees.
    const GeoPlace washington{Degrees(38, 55, 17), -Degrees(77, 3, 56)};
    const Equatorial venus{Degrees(23, 9, 16.641) * 15.0, -Degrees(6, 43, 11.61)};
    const Horizontal h = HorizontalOf(venus, washington, JulianDay(Utc(1987, 4, 10, 19, 21)));
    EXPECT_NEAR(h.azimuthDeg, 68.0337 + 180.0, 0.002);
    EXPECT_NEAR(h.elevationDeg, 15.1249, 0.002);
}

TEST(Sky, RefractionOfTheStandardAtmosphere) {
    // A body on the apparent horizon stands 34' below it; at 45 degrees the
    // refraction is about one minute of arc (Meeus, chapter 16).
    EXPECT_NEAR(Refraction(-34.0 / 60.0), 34.0 / 60.0, 2.0 / 60.0);
    EXPECT_NEAR(Refraction(45.0), 1.0 / 60.0, 0.1 / 60.0);
    EXPECT_LT(Refraction(89.0), 0.001);
}

TEST(Sky, SunriseAndSunsetInLondonAtMidsummer) {
    // Almanac: London (51.51 N, 0.13 W) on 2024 June 21, sunrise 03:43 UT,
    // sunset 20:21 UT.
    const GeoPlace london{51.5072, -0.1276};
    const RiseSet rs = NextRiseSet(Body::Sun, london, Utc(2024, 6, 21, 0, 0));
    ASSERT_TRUE(rs.rise && rs.set);
    EXPECT_NEAR(*rs.rise, Utc(2024, 6, 21, 3, 43), 120);
    EXPECT_NEAR(*rs.set, Utc(2024, 6, 21, 20, 21), 120);
    // At the rise the sun's upper limb touches the horizon: its centre is
    // about 16' below the apparent horizon, with the refraction taken in.
    EXPECT_NEAR(BodyPosition(Body::Sun, london, *rs.rise).elevationDeg, -16.0 / 60.0, 0.1);
    // At midnight in London, no set comes before the next rise.
    EXPECT_LT(*rs.rise, *rs.set);
}

TEST(Sky, SunAtNoonOfTheSolstice) {
    // 2024 June 20, 12:02 UT, near the sun's transit at Greenwich: due south,
    // at 90 - 51.4769 + 23.44 degrees (the obliquity of the ecliptic).
    const GeoPlace greenwich{51.4769, 0.0};
    const Horizontal h = BodyPosition(Body::Sun, greenwich, Utc(2024, 6, 20, 12, 2));
    EXPECT_NEAR(h.azimuthDeg, 180.0, 0.3);
    EXPECT_NEAR(h.elevationDeg, 90.0 - 51.4769 + 23.44, 0.05);
}

TEST(Sky, TheMoonsParallaxLowersIt) {
    // Seen from the earth's surface the moon stands lower than from its
    // centre by its horizontal parallax (about 0.95 degrees) times the
    // cosine of its elevation.
    const GeoPlace place{52.0, 5.0};
    const double t = Utc(2024, 3, 1, 6, 0);
    const double jd = JulianDay(t);
    const Horizontal geocentric = HorizontalOf(ApparentEquatorial(Body::Moon, jd), place, jd);
    const Horizontal seen = BodyPosition(Body::Moon, place, t);
    const double refraction = Refraction(seen.elevationDeg);
    const double drop = geocentric.elevationDeg - (seen.elevationDeg - refraction);
    EXPECT_GT(drop, 0.85 * std::cos(geocentric.elevationDeg * M_PI / 180.0));
    EXPECT_LT(drop, 1.03 * std::cos(geocentric.elevationDeg * M_PI / 180.0));
}

TEST(Sky, LocatorCentres) {
    const GeoPlace jo11 = LocatorCentre("JO11SL");
    EXPECT_NEAR(jo11.longitudeDeg, 2.0 + 18.5 / 12.0, 1e-9);
    EXPECT_NEAR(jo11.latitudeDeg, 51.0 + 11.5 / 24.0, 1e-9);
    const GeoPlace fn = LocatorCentre("fn31pr");
    EXPECT_NEAR(fn.longitudeDeg, -72.0 - 2.0 + 15.5 / 12.0, 1e-9);
    EXPECT_NEAR(fn.latitudeDeg, 41.0 + 17.5 / 24.0, 1e-9);
}

}  // namespace
}  // namespace zrk
