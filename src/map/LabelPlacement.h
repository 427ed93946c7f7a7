// SPDX-License-Identifier: GPL-3.0-or-later
// Where the map's names go: each label takes the first of its places that
// touches no label placed before it, no mark, no beam and stays inside the
// picture; of those free places it prefers one that crosses fewer of the
// lines it had better not cover (the station's paths). More important labels
// are placed first; a label with no free place is left out, its mark stays.
// Plain arithmetic in the widget's pixels (x to the right, y down).
#pragma once

#include <optional>
#include <vector>

namespace zrk {

struct LabelBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
    // Shared area, not a shared edge.
    bool Overlaps(const LabelBox& other) const;
    bool Inside(const LabelBox& outer) const;
    friend bool operator==(const LabelBox&, const LabelBox&) = default;
};

struct LabelLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    double halfWidth = 0;  // half the drawn width: the strip the line covers
};

// Whether the line's strip crosses into the box.
bool Crosses(const LabelLine& line, const LabelBox& box);

struct LabelRequest {
    std::vector<LabelBox> places;  // where it may stand, best first
    int importance = 0;            // higher: placed before, kept when places run out
};

struct LabelObstacles {
    std::vector<LabelBox> marks;        // symbols and fixed texts: never covered
    std::vector<LabelLine> beams;       // never crossed
    std::vector<LabelLine> avoidLines;  // crossed only when no place is free of them
};

// For each request (in its order) the place it got, or none where it is left
// out. Equal importance keeps the requests' order.
std::vector<std::optional<LabelBox>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                                 const LabelObstacles& obstacles, const LabelBox& bounds);

// The places of a label of that size around a point mark whose symbol
// reaches `gap` from it: right, left, upper right, lower right, upper left,
// lower left, above, below; then the same again farther out.
std::vector<LabelBox> PlacesAround(double x, double y, double width, double height, double gap);

// The places of a label for a mark on a circle's rim (centre cx, cy; radius
// r) at the bearing (degrees clockwise from up): inside the rim on the
// bearing's ray, then beside the ray to either side, then farther in.
std::vector<LabelBox> PlacesInsideRim(double cx, double cy, double r, double bearingDeg, double width, double height,
                                      double gap);

}  // namespace zrk
