// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-point calibration curve of a slot: the settings key
// CalibrationPoints holds "reading:azimuth" pairs separated by commas
// ("3:0,70:91,131:180,190:268,250:357"). With two or more points, and none
// that is malformed, BuildCalibration draws the slot's table through them,
// flat beyond the first and the last point: straight between two points,
// and through three or more a smooth curve that follows a bowed pot between
// them and never goes backwards (PointCurveScale). Without the key, or with
// a malformed point, the slot keeps its three-point curve (MinInput,
// CenterInput, MaxInput).
//
// The azimuths are written as the table holds them. On a south-centred slot
// that is the slot's scale itself, 0 at the counter-clockwise end up to
// RotationRange. A north-centred slot's table runs from half the range (180)
// up to the whole range (360) before north and from 0 up after it, and holds
// 179 at its clockwise end: so do its points, and a bearing below half the
// range lies past north.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "control/RotorTable.h"

namespace zrk {

// The most points a slot's curve takes.
constexpr std::size_t kMaxCalibrationPoints = 24;

struct CalibrationPoint {
    int reading = 0;           // 0 to 255
    double azimuthDeg = 0.0;   // as the table writes it (see above)
    bool operator==(const CalibrationPoint&) const = default;
};

struct CalibrationPointsRead {
    std::vector<CalibrationPoint> points;  // by rising reading
    // What is wrong with the text, for the operator, one item each.
    std::vector<std::string> problems;
    // The curve is drawn through the points: two or more, and no problem.
    bool Usable() const { return problems.empty() && points.size() >= 2; }
};

// The points of a CalibrationPoints text for the slot (its range and centre
// decide which azimuths are valid): an empty or blank text has none and no
// problem. Each point is a reading (a typed number, 0 to 255), a colon and
// an azimuth (decimal digits, a point and more digits allowed, 0 to
// RotationRange); blanks around each part are allowed. Two points at one
// reading, or a point that makes the curve go backwards, are problems.
CalibrationPointsRead ReadCalibrationPoints(std::string_view text, const RotorSlot& slot);

// The text for the key: the points in the order given, each azimuth with at
// most one decimal, a whole one without.
std::string CalibrationPointsText(const std::vector<CalibrationPoint>& points);

// Degrees with at most one decimal, a whole number without one ("91.3",
// "180"): how the points are written and shown.
std::string DegreesText(double degrees);

// Degrees from the slot's counter-clockwise end of an azimuth as the table
// writes it, and back: a south-centred slot's scale is its azimuth; a
// north-centred one's begins at half the range.
double ScaleOfAzimuth(const RotorSlot& slot, double azimuthDeg);
double AzimuthOfScale(const RotorSlot& slot, double scaleDeg);

// How far two azimuths as the table writes them lie apart, in degrees, along
// the slot's scale (round the circle for a range of 360 degrees or more).
double AzimuthDistance(const RotorSlot& slot, double a, double b);

// The degrees along the scale that the curve through the points (at least
// two, by rising reading, not going backwards) gives each reading, flat
// beyond the first and the last point. Between two neighbouring points it is
// a cubic through both with a given slope at each: at a point between two
// others the slope there of the parabola through the three, at the first or
// the last point that of the parabola through it and the two points next to
// it (or none, where that slope would point backwards), so that points on a
// parabola give that parabola exactly. Where a span's two slopes are steep
// against the span's own, both are cut back until the cubic cannot turn
// back (Fritsch and Carlson's condition); a span between two points at the
// same degrees, and the slope at a point where the curve is flat on one
// side, are flat. With only two points the curve is straight.
std::array<double, kCalibrationSize> PointCurveScale(const RotorSlot& slot,
                                                     const std::vector<CalibrationPoint>& points);

// The table of that curve: each reading's degrees along the scale turned
// into the azimuth the table writes and rounded to the nearest whole degree,
// an exact half to the even neighbour; past north a north-centred table
// holds at most one degree below half the range, as its clockwise end does.
std::array<int16_t, kCalibrationSize> PointCurve(const RotorSlot& slot, const std::vector<CalibrationPoint>& points);

// The malformed CalibrationPoints of the table's enabled slots as one text
// for the box of the start, one line each; empty when there are none.
std::string CalibrationPointProblemsText(const RotorTable& table);

}  // namespace zrk
