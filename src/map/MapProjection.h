// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of the great-circle map, without any drawing: distances and
// bearings on a spherical earth, the azimuthal equidistant projection centred
// on the own place (the whole earth in a disc, the antipode on the rim), lines
// on the sphere as polylines in that disc, the locator of any place, and where
// the sun stands (the grey line).
//
// The disc is the unit disc: x to the east, y to the north, the centre the
// own place, radius 1 the antipode. A point's direction from the centre is
// its bearing, its distance from the centre its great-circle distance
// divided by pi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sky/Sky.h"

namespace zrk {

// A place in degrees, latitude north and longitude east, as the sky's
// positions take it.
using GeoPoint = GeoPlace;

// Mean radius of the earth, km; a sphere of it is the model of every distance.
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kKmPerMile = 1.609344;

struct PlanePoint {
    double x = 0;
    double y = 0;
};

// Central angle between two places, radians (0 to pi).
double CentralAngleRad(GeoPoint a, GeoPoint b);
double DistanceKm(GeoPoint a, GeoPoint b);
// The long way round the earth for a short path of `shortKm`.
double LongPathKm(double shortKm);
// Initial bearing of the great circle from `from` to `to`, degrees clockwise
// from north, 0 to below 360; 0 where the two places coincide.
double InitialBearingDeg(GeoPoint from, GeoPoint to);
// The place reached from `from` along the great circle that leaves at the
// bearing, after the central angle (radians); longitude in -180 to 180.
GeoPoint Destination(GeoPoint from, double bearingDeg, double angleRad);
// The place opposite on the earth.
GeoPoint Antipode(GeoPoint p);

// The six-character locator of the subsquare that holds the place (latitude
// 90 and longitude 180 fall into the last subsquare).
std::string LocatorOf(GeoPoint p);

class AzimuthalEquidistant {
public:
    explicit AzimuthalEquidistant(GeoPoint centre);

    GeoPoint Centre() const { return centre_; }
    // Where the place lies in the disc. The antipode lies on the rim (in the
    // direction of south from the centre, where every direction would do).
    PlanePoint Project(GeoPoint p) const;
    // The place at a point of the disc; none outside it.
    std::optional<GeoPoint> Unproject(PlanePoint q) const;

private:
    GeoPoint centre_;
    double sinLat_ = 0;
    double cosLat_ = 1;
};

// Bearing of a point of the disc seen from its centre, degrees 0 to below 360
// (the centre itself: 0).
double PlaneBearingDeg(PlanePoint q);
// The point at the bearing and distance from the centre (1: the rim).
PlanePoint PlaneDirection(double bearingDeg, double radius);

using PlaneLine = std::vector<PlanePoint>;

// A line on the sphere (points joined by great-circle pieces) as polylines in
// the disc: long pieces get points in between, and the line is cut where it
// crosses the antipode's neighbourhood and would jump across the disc.
std::vector<PlaneLine> ProjectLine(const AzimuthalEquidistant& map, const std::vector<GeoPoint>& line,
                                   double maxStepRad = 0.02);

// The polyline with the points left out that lie within `tolerance` of the
// line through their kept neighbours (Douglas and Peucker): the same line
// to the eye at a scale where `tolerance` is under a pixel. The ends are
// always kept.
PlaneLine SimplifyLine(const PlaneLine& line, double tolerance);
// The widest of the line's extents along x and along y.
double LineExtent(const PlaneLine& line);

// The great circle from the centre at the bearing for the central angle
// (radians, up to 2 pi), as polylines in the disc: with the bearing and the
// angle to a place, its short path.
std::vector<PlaneLine> PathFromCentre(const AzimuthalEquidistant& map, double bearingDeg, double angleRad);
// The long way round to the place at the short-path bearing and angle.
std::vector<PlaneLine> LongPathFromCentre(const AzimuthalEquidistant& map, double shortBearingDeg,
                                          double shortAngleRad);

// Where the sun stands overhead at the time (seconds since 1970 UTC): its
// apparent declination, and its right ascension less the sidereal time.
GeoPoint SubsolarPoint(int64_t unixSeconds);
// Where the moon stands overhead (seen from the earth's centre) at the time:
// from the same place among the stars the sun and moon follower works with.
GeoPoint SublunarPoint(int64_t unixSeconds);
// The day/night line for the sun overhead at `subsolar`: the great circle 90
// degrees from it, closed (first point again at the end).
std::vector<GeoPoint> Terminator(GeoPoint subsolar, int points = 180);
// The place is on the night side.
bool InNight(GeoPoint p, GeoPoint subsolar);

// How high the sun stands over the horizon at the places of the disc, for
// shading the night side point by point.
class SunLight {
public:
    SunLight(const AzimuthalEquidistant& map, GeoPoint subsolar);
    // Degrees, -90 to 90; for a point outside the disc that of the rim.
    double AltitudeDeg(PlanePoint q) const;

private:
    double centre_[3];
    double east_[3];
    double north_[3];
    double sun_[3];
};

// The centre of a Maidenhead field (18 x 18 of them): column 0 to 17 from
// longitude -180 eastwards, row 0 to 17 from latitude -90 northwards.
GeoPoint FieldCentre(int column, int row);

}  // namespace zrk
