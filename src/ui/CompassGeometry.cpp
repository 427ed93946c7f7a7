// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CompassGeometry.h"

#include <cmath>
#include <numbers>

namespace zrk {
namespace {

// Turns an azimuth, or a place pointed at on the dial, into the end point of its line. Both ways
// go through an angle counter-clockwise from the positive x axis and share this step, which
// subtracts the sine because image y grows downwards.
DialPoint EndPoint(const DialGeometry& dial, double radians) {
    return {dial.centerX + NearestWhole(std::cos(radians) * dial.radius),
            dial.centerY - NearestWhole(std::sin(radians) * dial.radius)};
}

}  // namespace

int NearestWhole(double v) { return static_cast<int>(std::nearbyint(v)); }

DialPoint AzimuthEndPoint(const DialGeometry& dial, int azimuth) {
    // Degrees counter-clockwise from the positive x axis.
    int a = 90 - azimuth;
    // Azimuth 270 gives -180 and so 180, the left end.
    if (a < 0) a += 360;
    if (a > 360) a -= 360;
    return EndPoint(dial, a / 180.0 * std::numbers::pi);
}

PointedDirection PointedAzimuth(const DialGeometry& dial, DialPoint towards) {
    const int dx = towards.x - dial.centerX;
    const int dy = dial.centerY - towards.y;  // positive upwards
    // From -pi/2 to 3pi/2.
    double angle;
    if (dx == 0) angle = dy >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    else angle = std::atan(double(dy) / dx) + (dx < 0 ? std::numbers::pi : 0.0);
    // For dx -10 and dy 10 the angle is 135 degrees, which gives -45 and then 315.
    int azimuth = 90 - NearestWhole(angle / std::numbers::pi * 180.0);
    if (azimuth < 0) azimuth += 360;
    return {static_cast<int16_t>(azimuth), EndPoint(dial, angle)};
}

}  // namespace zrk
