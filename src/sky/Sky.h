// SPDX-License-Identifier: GPL-3.0-or-later
// Where the sun and the moon stand in the sky of a place on the earth, and
// when they rise and set, computed with libnova: topocentric azimuth from
// north, clockwise, and elevation above the horizon with the refraction of
// a standard atmosphere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zrk {

enum class Body { Sun, Moon };

// The body's name for the operator ("Sun", "Moon").
std::string BodyName(Body body);

// A place on the earth, in degrees: latitude north, longitude east.
struct GeoPlace {
    double latitudeDeg = 0.0;
    double longitudeDeg = 0.0;
};

// The centre of a locator's subsquare, exactly (the bearing rules keep
// rounded values of their own).
GeoPlace LocatorCentre(std::string_view locator);

// The Julian day (UT) of a time in seconds since 1970-01-01 00:00 UTC.
double JulianDay(double unixSeconds);
double UnixSeconds(double julianDay);

// Apparent geocentric right ascension and declination, degrees.
struct Equatorial {
    double rightAscensionDeg = 0.0;
    double declinationDeg = 0.0;
};
Equatorial ApparentEquatorial(Body body, double julianDay);

// Geometric horizontal position of an equatorial one: azimuth from north,
// clockwise, 0 to 360; elevation without refraction.
struct Horizontal {
    double azimuthDeg = 0.0;
    double elevationDeg = 0.0;
};
Horizontal HorizontalOf(const Equatorial& position, const GeoPlace& place, double julianDay);

// Refraction of a standard atmosphere (1010 hPa, 10 °C) at a geometric
// elevation, in degrees, to add to it.
double Refraction(double geometricElevationDeg);

// Where the body stands among the stars at a moment, and how far away:
// what changes slowly (the moon's place takes milliseconds to work out,
// and moves by a hundredth of a degree a minute).
struct BodyPlace {
    Equatorial equatorial;  // apparent, geocentric, of the date
    double distanceAu = 1.0;
};
BodyPlace BodyPlaceAt(Body body, double unixSeconds);

// The body at that place among the stars as seen from the place on the
// earth at a time: topocentric (the moon's parallax taken into account),
// the elevation with refraction.
Horizontal SeenFrom(Body body, const BodyPlace& at, const GeoPlace& place, double unixSeconds);

// Both in one: the body as seen from the place at that time.
Horizontal BodyPosition(Body body, const GeoPlace& place, double unixSeconds);

// The next rise and set after a time, in Unix seconds, for the body's upper
// limb at the standard horizon; none where it does not happen within the
// next days (circumpolar, or below the horizon all day).
struct RiseSet {
    std::optional<double> rise;
    std::optional<double> set;
};
RiseSet NextRiseSet(Body body, const GeoPlace& place, double unixSeconds);

}  // namespace zrk
