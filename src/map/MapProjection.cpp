// SPDX-License-Identifier: GPL-3.0-or-later
#include "map/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <libnova/sidereal_time.h>

#include "control/RotorTable.h"

namespace zrk {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

double Wrap360(double deg) {
    double d = std::fmod(deg, 360.0);
    if (d < 0) d += 360.0;
    return d >= 360.0 ? 0.0 : d;
}

double Wrap180(double deg) {
    const double d = Wrap360(deg + 180.0) - 180.0;
    return d;
}

}  // namespace

double CentralAngleRad(GeoPoint a, GeoPoint b) {
    // Haversine: accurate for short distances; clamped for the antipode.
    const double dLat = (b.latitudeDeg - a.latitudeDeg) * kRad;
    const double dLon = (b.longitudeDeg - a.longitudeDeg) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitudeDeg * kRad) * std::cos(b.latitudeDeg * kRad) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    return 2 * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

double DistanceKm(GeoPoint a, GeoPoint b) { return CentralAngleRad(a, b) * kEarthRadiusKm; }

double LongPathKm(double shortKm) { return 2 * std::numbers::pi * kEarthRadiusKm - shortKm; }

double InitialBearingDeg(GeoPoint from, GeoPoint to) {
    const double lat1 = from.latitudeDeg * kRad;
    const double lat2 = to.latitudeDeg * kRad;
    const double dLon = (to.longitudeDeg - from.longitudeDeg) * kRad;
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    if (std::abs(x) < 1e-15 && std::abs(y) < 1e-15) return 0.0;
    return Wrap360(std::atan2(y, x) / kRad);
}

GeoPoint Destination(GeoPoint from, double bearingDeg, double angleRad) {
    const double lat1 = from.latitudeDeg * kRad;
    const double lon1 = from.longitudeDeg * kRad;
    const double b = bearingDeg * kRad;
    const double sinLat2 = std::sin(lat1) * std::cos(angleRad) + std::cos(lat1) * std::sin(angleRad) * std::cos(b);
    const double lat2 = std::asin(std::clamp(sinLat2, -1.0, 1.0));
    const double lon2 = lon1 + std::atan2(std::sin(b) * std::sin(angleRad) * std::cos(lat1),
                                          std::cos(angleRad) - std::sin(lat1) * sinLat2);
    return {lat2 / kRad, Wrap180(lon2 / kRad)};
}

GeoPoint Antipode(GeoPoint p) { return {-p.latitudeDeg, Wrap180(p.longitudeDeg + 180.0)}; }

std::string LocatorOf(GeoPoint p) {
    // Whole units of 1/24 degree latitude and 1/12 degree longitude from the
    // south-west corner of the grid.
    double lon = p.longitudeDeg + 180.0;
    if (lon < 0.0 || lon > 360.0) lon = Wrap360(lon);
    const double lat = std::clamp(p.latitudeDeg + 90.0, 0.0, 180.0);
    const int lonUnits = std::min(static_cast<int>(std::floor(lon * 12.0)), 18 * 10 * 24 - 1);
    const int latUnits = std::min(static_cast<int>(std::floor(lat * 24.0)), 18 * 10 * 24 - 1);
    std::string loc(kLocatorLength, ' ');
    loc[0] = static_cast<char>('A' + lonUnits / 240);
    loc[1] = static_cast<char>('A' + latUnits / 240);
    loc[2] = static_cast<char>('0' + (lonUnits / 24) % 10);
    loc[3] = static_cast<char>('0' + (latUnits / 24) % 10);
    loc[4] = static_cast<char>('A' + lonUnits % 24);
    loc[5] = static_cast<char>('A' + latUnits % 24);
    return loc;
}

AzimuthalEquidistant::AzimuthalEquidistant(GeoPoint centre)
    : centre_(centre), sinLat_(std::sin(centre.latitudeDeg * kRad)), cosLat_(std::cos(centre.latitudeDeg * kRad)) {}

PlanePoint AzimuthalEquidistant::Project(GeoPoint p) const {
    const double lat = p.latitudeDeg * kRad;
    const double dLon = (p.longitudeDeg - centre_.longitudeDeg) * kRad;
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double cosC = std::clamp(sinLat_ * sinLat + cosLat_ * cosLat * std::cos(dLon), -1.0, 1.0);
    // East and north components of the direction, scaled by sin c.
    const double east = cosLat * std::sin(dLon);
    const double north = cosLat_ * sinLat - sinLat_ * cosLat * std::cos(dLon);
    const double sinC = std::hypot(east, north);
    const double c = std::atan2(sinC, cosC);
    const double r = c / kPi;
    if (sinC < 1e-12) return cosC > 0 ? PlanePoint{0, 0} : PlanePoint{0, -1};
    return {r * east / sinC, r * north / sinC};
}

std::optional<GeoPoint> AzimuthalEquidistant::Unproject(PlanePoint q) const {
    const double r = std::hypot(q.x, q.y);
    if (r > 1.0) return std::nullopt;
    return Destination(centre_, PlaneBearingDeg(q), r * kPi);
}

double PlaneBearingDeg(PlanePoint q) {
    if (q.x == 0 && q.y == 0) return 0.0;
    return Wrap360(std::atan2(q.x, q.y) / kRad);
}

PlanePoint PlaneDirection(double bearingDeg, double radius) {
    const double b = bearingDeg * kRad;
    return {radius * std::sin(b), radius * std::cos(b)};
}

std::vector<PlaneLine> ProjectLine(const AzimuthalEquidistant& map, const std::vector<GeoPoint>& line,
                                   double maxStepRad) {
    std::vector<PlaneLine> out;
    PlaneLine current;
    // Two neighbours further apart than this in the disc lie on either side
    // of the antipode: the line is cut there rather than drawn across.
    constexpr double kJump = 0.25;
    PlanePoint last{};
    auto add = [&](PlanePoint q) {
        if (!current.empty() && std::hypot(q.x - last.x, q.y - last.y) > kJump) {
            if (current.size() > 1) out.push_back(std::move(current));
            current.clear();
        }
        current.push_back(q);
        last = q;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0) {
            const GeoPoint a = line[i - 1];
            const double angle = CentralAngleRad(a, line[i]);
            const int steps = static_cast<int>(std::ceil(angle / maxStepRad));
            if (steps > 1) {
                const double bearing = InitialBearingDeg(a, line[i]);
                for (int k = 1; k < steps; ++k) add(map.Project(Destination(a, bearing, angle * k / steps)));
            }
        }
        add(map.Project(line[i]));
    }
    if (current.size() > 1) out.push_back(std::move(current));
    return out;
}

PlaneLine SimplifyLine(const PlaneLine& line, double tolerance) {
    if (line.size() < 3) return line;
    std::vector<bool> keep(line.size(), false);
    keep.front() = keep.back() = true;
    // Pieces still to look at, as index pairs of kept points.
    std::vector<std::pair<size_t, size_t>> pieces{{0, line.size() - 1}};
    while (!pieces.empty()) {
        const auto [from, to] = pieces.back();
        pieces.pop_back();
        const PlanePoint a = line[from];
        const PlanePoint b = line[to];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        double farthest = -1;
        size_t at = from;
        for (size_t i = from + 1; i < to; ++i) {
            const PlanePoint q = line[i];
            // Distance from the chord, or from its start when both ends meet.
            const double d = length > 0 ? std::abs(dx * (a.y - q.y) - dy * (a.x - q.x)) / length
                                        : std::hypot(q.x - a.x, q.y - a.y);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        if (farthest <= tolerance) continue;
        keep[at] = true;
        pieces.push_back({from, at});
        pieces.push_back({at, to});
    }
    PlaneLine out;
    for (size_t i = 0; i < line.size(); ++i)
        if (keep[i]) out.push_back(line[i]);
    return out;
}

double LineExtent(const PlaneLine& line) {
    if (line.empty()) return 0;
    double minX = line[0].x, maxX = line[0].x, minY = line[0].y, maxY = line[0].y;
    for (const PlanePoint& q : line) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return std::max(maxX - minX, maxY - minY);
}

std::vector<PlaneLine> PathFromCentre(const AzimuthalEquidistant& map, double bearingDeg, double angleRad) {
    // Sampled on the sphere and projected, so that the path is the projection
    // of the great circle and not merely a line drawn at the bearing.
    std::vector<GeoPoint> points;
    const int steps = std::max(2, static_cast<int>(std::ceil(angleRad / 0.01)));
    for (int k = 0; k <= steps; ++k) points.push_back(Destination(map.Centre(), bearingDeg, angleRad * k / steps));
    return ProjectLine(map, points);
}

std::vector<PlaneLine> LongPathFromCentre(const AzimuthalEquidistant& map, double shortBearingDeg,
                                          double shortAngleRad) {
    return PathFromCentre(map, Wrap360(shortBearingDeg + 180.0), 2 * kPi - shortAngleRad);
}

GeoPoint SubsolarPoint(int64_t unixSeconds) {
    const double jd = JulianDay(static_cast<double>(unixSeconds));
    const Equatorial sun = ApparentEquatorial(Body::Sun, jd);
    const double siderealDeg = ln_get_apparent_sidereal_time(jd) * 15.0;
    return {sun.declinationDeg, Wrap180(sun.rightAscensionDeg - siderealDeg)};
}

GeoPoint SublunarPoint(int64_t unixSeconds) {
    const double t = static_cast<double>(unixSeconds);
    const Equatorial moon = BodyPlaceAt(Body::Moon, t).equatorial;
    const double siderealDeg = ln_get_apparent_sidereal_time(JulianDay(t)) * 15.0;
    return {moon.declinationDeg, Wrap180(moon.rightAscensionDeg - siderealDeg)};
}

std::vector<GeoPoint> Terminator(GeoPoint subsolar, int points) {
    std::vector<GeoPoint> line;
    for (int k = 0; k < points; ++k) line.push_back(Destination(subsolar, 360.0 * k / points, kPi / 2));
    line.push_back(line.front());
    return line;
}

bool InNight(GeoPoint p, GeoPoint subsolar) { return CentralAngleRad(p, subsolar) > kPi / 2; }

SunLight::SunLight(const AzimuthalEquidistant& map, GeoPoint subsolar) {
    const double lat = map.Centre().latitudeDeg * kRad;
    const double lon = map.Centre().longitudeDeg * kRad;
    const double sLat = subsolar.latitudeDeg * kRad;
    const double sLon = subsolar.longitudeDeg * kRad;
    const double c[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const double e[3] = {-std::sin(lon), std::cos(lon), 0.0};
    const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const double s[3] = {std::cos(sLat) * std::cos(sLon), std::cos(sLat) * std::sin(sLon), std::sin(sLat)};
    for (int i = 0; i < 3; ++i) {
        centre_[i] = c[i];
        east_[i] = e[i];
        north_[i] = n[i];
        sun_[i] = s[i];
    }
}

double SunLight::AltitudeDeg(PlanePoint q) const {
    const double r = std::min(1.0, std::hypot(q.x, q.y));
    const double angle = r * kPi;
    const double sinE = r > 0 ? q.x / std::hypot(q.x, q.y) : 0.0;
    const double cosN = r > 0 ? q.y / std::hypot(q.x, q.y) : 0.0;
    double dot = 0;
    for (int i = 0; i < 3; ++i) {
        const double v = std::cos(angle) * centre_[i] + std::sin(angle) * (sinE * east_[i] + cosN * north_[i]);
        dot += v * sun_[i];
    }
    return std::asin(std::clamp(dot, -1.0, 1.0)) / kRad;
}

GeoPoint FieldCentre(int column, int row) { return {row * 10.0 - 90.0 + 5.0, column * 20.0 - 180.0 + 10.0}; }

}  // namespace zrk
