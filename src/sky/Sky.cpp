// SPDX-License-Identifier: GPL-3.0-or-later
#include "sky/Sky.h"

#include <cmath>

#include <libnova/earth.h>
#include <libnova/julian_day.h>
#include <libnova/lunar.h>
#include <libnova/parallax.h>
#include <libnova/precession.h>
#include <libnova/refraction.h>
#include <libnova/rise_set.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include "platform/Text.h"

namespace zrk {
namespace {

constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kKilometresPerAu = 149597870.7;
// The standard atmosphere of the refraction.
constexpr double kPressureHpa = 1010.0;
constexpr double kTemperatureC = 10.0;
constexpr double kNoRefractionBelowDeg = -2.0;
// How many days ahead a rise or set is looked for.
constexpr int kRiseSetDays = 2;

ln_lnlat_posn Observer(const GeoPlace& place) { return {place.longitudeDeg, place.latitudeDeg}; }

constexpr double kJ2000 = 2451545.0;

// libnova gives both bodies referred to the equinox of J2000; the sky of a
// date turns with the equinox of that date.
void BodyEquatorial(Body body, double jd, ln_equ_posn* out) {
    ln_equ_posn j2000{};
    if (body == Body::Sun) ln_get_solar_equ_coords(jd, &j2000);
    else ln_get_lunar_equ_coords(jd, &j2000);
    ln_get_equ_prec2(&j2000, kJ2000, jd, out);
}

void SunOfDate(double jd, ln_equ_posn* out) { BodyEquatorial(Body::Sun, jd, out); }
void MoonOfDate(double jd, ln_equ_posn* out) { BodyEquatorial(Body::Moon, jd, out); }

}  // namespace

std::string BodyName(Body body) { return body == Body::Sun ? "Sun" : "Moon"; }

GeoPlace LocatorCentre(std::string_view locator) {
    const std::string up = UpperCase(locator);
    static constexpr char kFill[] = {'A', 'A', '0', '0', 'A', 'A'};
    int c[6];
    for (size_t i = 0; i < 6; ++i) c[i] = static_cast<unsigned char>(i < up.size() ? up[i] : kFill[i]);
    const double longitude = (c[0] - 'A') * 20.0 - 180.0 + (c[2] - '0') * 2.0 + (c[4] - 'A' + 0.5) / 12.0;
    const double latitude = (c[1] - 'A') * 10.0 - 90.0 + (c[3] - '0') + (c[5] - 'A' + 0.5) / 24.0;
    return {latitude, longitude};
}

double JulianDay(double unixSeconds) { return kUnixEpochJulianDay + unixSeconds / kSecondsPerDay; }
double UnixSeconds(double julianDay) { return (julianDay - kUnixEpochJulianDay) * kSecondsPerDay; }

Equatorial ApparentEquatorial(Body body, double julianDay) {
    ln_equ_posn equ{};
    BodyEquatorial(body, julianDay, &equ);
    return {equ.ra, equ.dec};
}

Horizontal HorizontalOf(const Equatorial& position, const GeoPlace& place, double julianDay) {
    ln_equ_posn equ{position.rightAscensionDeg, position.declinationDeg};
    ln_lnlat_posn observer = Observer(place);
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&equ, &observer, julianDay, &hrz);
    // libnova counts the azimuth from the south.
    return {std::fmod(hrz.az + 180.0, 360.0), hrz.alt};
}

double Refraction(double geometricElevationDeg) {
    // Far below the horizon the formula means nothing, and nothing is seen.
    if (geometricElevationDeg < kNoRefractionBelowDeg) return 0.0;
    // libnova's formula takes the apparent elevation: the apparent one that
    // lies its own refraction above the geometric one is found by iteration,
    // which settles to far below a thousandth of a degree in a few steps.
    double apparent = geometricElevationDeg;
    for (int i = 0; i < 8; ++i)
        apparent = geometricElevationDeg + ln_get_refraction_adj(apparent, kPressureHpa, kTemperatureC);
    return apparent - geometricElevationDeg;
}

BodyPlace BodyPlaceAt(Body body, double unixSeconds) {
    const double jd = JulianDay(unixSeconds);
    BodyPlace at;
    at.equatorial = ApparentEquatorial(body, jd);
    at.distanceAu = body == Body::Moon ? ln_get_lunar_earth_dist(jd) / kKilometresPerAu : ln_get_earth_solar_dist(jd);
    return at;
}

Horizontal SeenFrom(Body body, const BodyPlace& at, const GeoPlace& place, double unixSeconds) {
    const double jd = JulianDay(unixSeconds);
    Equatorial equ = at.equatorial;
    if (body == Body::Moon) {
        ln_equ_posn geocentric{equ.rightAscensionDeg, equ.declinationDeg};
        ln_lnlat_posn observer = Observer(place);
        ln_equ_posn shift{};
        ln_get_parallax(&geocentric, at.distanceAu, &observer, 0.0, jd, &shift);
        equ.rightAscensionDeg += shift.ra;
        equ.declinationDeg += shift.dec;
    }
    Horizontal h = HorizontalOf(equ, place, jd);
    h.elevationDeg += Refraction(h.elevationDeg);
    return h;
}

Horizontal BodyPosition(Body body, const GeoPlace& place, double unixSeconds) {
    return SeenFrom(body, BodyPlaceAt(body, unixSeconds), place, unixSeconds);
}

RiseSet NextRiseSet(Body body, const GeoPlace& place, double unixSeconds) {
    ln_lnlat_posn observer = Observer(place);
    const double horizon = body == Body::Sun ? LN_SOLAR_STANDART_HORIZON : LN_LUNAR_STANDART_HORIZON;
    void (*coordinates)(double, ln_equ_posn*) = body == Body::Sun ? SunOfDate : MoonOfDate;
    RiseSet result;
    // The events of this day and of the days after it, until both are found
    // (libnova's own search for the next ones loses its way at times).
    const double jd = JulianDay(unixSeconds);
    for (int day = 0; day <= kRiseSetDays && !(result.rise && result.set); ++day) {
        ln_rst_time rst{};
        if (ln_get_body_rst_horizon(jd + day, &observer, coordinates, horizon, &rst) != 0) continue;
        const double rise = UnixSeconds(rst.rise);
        const double set = UnixSeconds(rst.set);
        if (!result.rise && std::isfinite(rise) && rise > unixSeconds) result.rise = rise;
        if (!result.set && std::isfinite(set) && set > unixSeconds) result.set = set;
    }
    return result;
}

}  // namespace zrk
