// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of the compass dial, without any drawing: an azimuth to the
// end point of its line from the centre, and an image point to the azimuth
// it points at. Azimuths are whole degrees clockwise from north, north up;
// image coordinates have x to the right and y downwards.
#pragma once

#include <cstdint>

namespace zrk {

struct DialPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(DialPoint, DialPoint) = default;
};

// The dial's centre and the length of every line drawn from it, in pixels.
struct DialGeometry {
    int16_t centerX = 0;
    int16_t centerY = 0;
    uint16_t radius = 0;
};

// Nearest whole number, an exact half to the even neighbour.
int NearestWhole(double v);

// The end of the line from the centre at the azimuth. An azimuth outside 0 to
// 360 gives its own direction: 450 ends where 90 does.
DialPoint AzimuthEndPoint(const DialGeometry& dial, int azimuth);

struct PointedDirection {
    int16_t azimuth = 0;  // 0 to 359
    DialPoint end;        // on the circle, whatever the distance of the point
};

// The direction from the centre towards the point; the centre itself points
// north. For the end point of a line at an azimuth it gives that end point
// back, so a line drawn by azimuth can be removed through its end point.
PointedDirection PointedAzimuth(const DialGeometry& dial, DialPoint towards);

}  // namespace zrk
