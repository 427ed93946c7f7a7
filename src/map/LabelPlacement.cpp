// SPDX-License-Identifier: GPL-3.0-or-later
#include "map/LabelPlacement.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zrk {

bool LabelBox::Overlaps(const LabelBox& other) const {
    return left < other.Right() && other.left < Right() && top < other.Bottom() && other.top < Bottom();
}

bool LabelBox::Inside(const LabelBox& outer) const {
    return left >= outer.left && top >= outer.top && Right() <= outer.Right() && Bottom() <= outer.Bottom();
}

bool Crosses(const LabelLine& line, const LabelBox& box) {
    // The segment clipped to the box grown by the strip's half width
    // (Liang and Barsky): it crosses when something of it is left.
    const double left = box.left - line.halfWidth;
    const double right = box.Right() + line.halfWidth;
    const double top = box.top - line.halfWidth;
    const double bottom = box.Bottom() + line.halfWidth;
    const double dx = line.x2 - line.x1;
    const double dy = line.y2 - line.y1;
    double from = 0;
    double to = 1;
    // Each edge: p * t <= q keeps the part of the segment on its inner side.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {line.x1 - left, right - line.x1, line.y1 - top, bottom - line.y1};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] <= 0) return false;  // parallel to the edge and outside it (or on it)
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) from = std::max(from, t);
        else to = std::min(to, t);
        if (from >= to) return false;
    }
    return true;
}

std::vector<std::optional<LabelBox>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                                 const LabelObstacles& obstacles, const LabelBox& bounds) {
    std::vector<size_t> order(requests.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return requests[a].importance > requests[b].importance; });
    std::vector<std::optional<LabelBox>> placed(requests.size());
    std::vector<LabelBox> taken;
    for (const size_t i : order) {
        std::optional<LabelBox> best;
        size_t bestCost = 0;
        for (const LabelBox& place : requests[i].places) {
            if (!place.Inside(bounds)) continue;
            const auto covers = [&](const LabelBox& other) { return place.Overlaps(other); };
            const auto crosses = [&](const LabelLine& line) { return Crosses(line, place); };
            if (std::any_of(taken.begin(), taken.end(), covers) ||
                std::any_of(obstacles.marks.begin(), obstacles.marks.end(), covers) ||
                std::any_of(obstacles.beams.begin(), obstacles.beams.end(), crosses))
                continue;
            const auto cost = static_cast<size_t>(
                std::count_if(obstacles.avoidLines.begin(), obstacles.avoidLines.end(), crosses));
            if (!best || cost < bestCost) {
                best = place;
                bestCost = cost;
            }
            if (cost == 0) break;
        }
        if (best) taken.push_back(*best);
        placed[i] = best;
    }
    return placed;
}

std::vector<LabelBox> PlacesAround(double x, double y, double width, double height, double gap) {
    std::vector<LabelBox> places;
    for (const double g : {gap, 2.5 * gap + height / 2}) {
        // Diagonal places keep the box's corner a gap away from the point.
        const double d = g * 0.7;
        places.push_back({x + g, y - height / 2, width, height});
        places.push_back({x - g - width, y - height / 2, width, height});
        places.push_back({x + d, y - d - height, width, height});
        places.push_back({x + d, y + d, width, height});
        places.push_back({x - d - width, y - d - height, width, height});
        places.push_back({x - d - width, y + d, width, height});
        places.push_back({x - width / 2, y - g - height, width, height});
        places.push_back({x - width / 2, y + g, width, height});
    }
    return places;
}

std::vector<LabelBox> PlacesInsideRim(double cx, double cy, double r, double bearingDeg, double width, double height,
                                      double gap) {
    const double rad = bearingDeg * M_PI / 180.0;
    // Outward along the ray, and across it, in widget pixels.
    const double ox = std::sin(rad);
    const double oy = -std::cos(rad);
    const double ax = -oy;
    const double ay = ox;
    // How far the box reaches from its centre along and across the ray.
    const double along = std::abs(ox) * width / 2 + std::abs(oy) * height / 2;
    const double across = std::abs(ax) * width / 2 + std::abs(ay) * height / 2;
    std::vector<LabelBox> places;
    for (const double inward : {0.0, height * 1.2}) {
        const double distance = r - gap - along - inward;
        const double mx = cx + ox * distance;
        const double my = cy + oy * distance;
        for (const double side : {0.0, 1.0, -1.0}) {
            const double shift = side * (across + gap / 2);
            places.push_back({mx + ax * shift - width / 2, my + ay * shift - height / 2, width, height});
        }
    }
    return places;
}

}  // namespace zrk
