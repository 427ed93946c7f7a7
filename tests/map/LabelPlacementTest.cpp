// SPDX-License-Identifier: GPL-3.0-or-later
#include "map/LabelPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zrk {
namespace {

const LabelBox kBox{10, 10, 20, 10};  // x 10 to 30, y 10 to 20

TEST(LabelPlacement, WhatALineCrosses) {
    struct Case {
        const char* what;
        LabelLine line;
        bool crosses;
    };
    const Case cases[] = {
        {"straight through", {0, 15, 40, 15, 0}, true},
        {"ends short of it", {0, 15, 9, 15, 0}, false},
        {"ends inside it", {0, 15, 12, 15, 0}, true},
        {"starts inside it", {20, 15, 60, 80, 0}, true},
        {"along its top edge", {0, 10, 40, 10, 0}, false},
        {"a hair above it", {0, 9.5, 40, 9.5, 0}, false},
        {"a hair above it, drawn 2 px wide", {0, 9.5, 40, 9.5, 1}, true},
        {"past a corner on the slant", {25, 0, 40, 15, 0}, false},
        {"across a corner on the slant", {20, 0, 40, 25, 0}, true},
        {"upright through it", {20, 0, 20, 40, 0}, true},
        {"upright beside it", {31, 0, 31, 40, 0}, false},
        {"a point inside it", {15, 15, 15, 15, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Crosses(c.line, kBox), c.crosses) << c.what;
}

TEST(LabelPlacement, BoxesOverlapOnlyWithSharedArea) {
    EXPECT_TRUE(kBox.Overlaps({29, 19, 5, 5}));
    EXPECT_FALSE(kBox.Overlaps({30, 10, 5, 5})) << "edge to edge";
    EXPECT_FALSE(kBox.Overlaps({10, 20, 20, 10}));
    EXPECT_TRUE(kBox.Overlaps({12, 12, 2, 2})) << "one inside the other";
}

// Two names at one place (a go-to's locator and a preset's name, say)
// both find room, apart, and keep clear of a beam through the place.
TEST(LabelPlacement, TwoNamesAtOnePlaceStandApartAndOffTheBeam) {
    const double x = 200, y = 150;
    const LabelLine beam{250, 250, x + 20, y - 100, 1.5};  // passes just right of the point, up
    const std::vector<LabelRequest> requests = {
        {PlacesAround(x, y, 50, 14, 6), 1},
        {PlacesAround(x, y, 44, 14, 6), 2},
    };
    const auto placed = PlaceLabels(requests, {{{x - 5, y - 5, 10, 10}}, {beam}, {}}, {0, 0, 500, 500});
    ASSERT_TRUE(placed[0] && placed[1]);
    EXPECT_FALSE(placed[0]->Overlaps(*placed[1]));
    EXPECT_FALSE(Crosses(beam, *placed[0]));
    EXPECT_FALSE(Crosses(beam, *placed[1]));
    EXPECT_TRUE(Crosses(beam, requests[1].places[0])) << "the beam takes the first place to the right";
    EXPECT_EQ(*placed[1], requests[1].places[1]) << "the more important one takes the next, to the left";
}

TEST(LabelPlacement, WhenRoomRunsOutTheLessImportantGoes) {
    const LabelBox only{0, 0, 40, 12};
    const std::vector<LabelRequest> requests = {{{only}, 1}, {{only}, 3}, {{only}, 2}};
    const auto placed = PlaceLabels(requests, {}, {0, 0, 100, 100});
    EXPECT_FALSE(placed[0]);
    ASSERT_TRUE(placed[1]);
    EXPECT_EQ(*placed[1], only);
    EXPECT_FALSE(placed[2]);

    const auto equal = PlaceLabels({{{only}, 0}, {{only}, 0}}, {}, {0, 0, 100, 100});
    EXPECT_TRUE(equal[0]) << "equal importance: the first in order";
    EXPECT_FALSE(equal[1]);
}

TEST(LabelPlacement, MarksBoundsAndLinesToAvoid) {
    const LabelBox first{0, 0, 20, 10};
    const LabelBox second{50, 0, 20, 10};
    const LabelBox third{100, 0, 20, 10};
    struct Case {
        const char* what;
        LabelObstacles obstacles;
        LabelBox bounds;
        std::optional<LabelBox> got;
    };
    const LabelLine pathOverFirst{10, -5, 10, 20, 1};
    const LabelLine pathOverSecond{60, -5, 60, 20, 1};
    const LabelLine pathOverAll{-5, 5, 130, 5, 1};
    const Case cases[] = {
        {"nothing in the way", {}, {-10, -10, 200, 200}, first},
        {"a mark under the first", {{{5, 2, 4, 4}}, {}, {}}, {-10, -10, 200, 200}, second},
        {"the first out of the picture", {}, {10, -10, 200, 200}, second},
        {"a path over the first", {{}, {}, {pathOverFirst}}, {-10, -10, 200, 200}, second},
        {"paths over the first two", {{}, {}, {pathOverFirst, pathOverSecond}}, {-10, -10, 200, 200}, third},
        {"a path over every place: the first", {{}, {}, {pathOverAll}}, {-10, -10, 200, 200}, first},
        {"a beam over every place: none", {{}, {pathOverAll}, {}}, {-10, -10, 200, 200}, std::nullopt},
        {"nothing inside the picture", {}, {200, 200, 10, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto placed = PlaceLabels({{{first, second, third}, 0}}, c.obstacles, c.bounds);
        EXPECT_EQ(placed[0], c.got) << c.what;
    }
}

TEST(LabelPlacement, PlacesAroundAPointLeaveItsSymbolFree) {
    const LabelBox symbol{97, 97, 6, 6};
    const auto places = PlacesAround(100, 100, 40, 12, 5);
    ASSERT_EQ(places.size(), 16u);
    for (const LabelBox& b : places) {
        EXPECT_FALSE(b.Overlaps(symbol)) << b.left << "," << b.top;
        EXPECT_DOUBLE_EQ(b.width, 40);
        EXPECT_DOUBLE_EQ(b.height, 12);
    }
    EXPECT_EQ(places[0], (LabelBox{105, 94, 40, 12})) << "first to the right, centred on the point's height";
}

TEST(LabelPlacement, PlacesInsideTheRimStayInsideIt) {
    const double cx = 250, cy = 250, r = 200;
    for (int bearing = 0; bearing < 360; bearing += 15) {
        for (const LabelBox& b : PlacesInsideRim(cx, cy, r, bearing, 48, 14, 10)) {
            for (const double x : {b.left, b.Right()})
                for (const double y : {b.top, b.Bottom()})
                    EXPECT_LT(std::hypot(x - cx, y - cy), r) << bearing << "°: " << b.left << "," << b.top;
        }
    }
    // North: the first place straight under the rim's top, centred.
    const LabelBox north = PlacesInsideRim(cx, cy, r, 0, 48, 14, 10)[0];
    EXPECT_DOUBLE_EQ(north.left, cx - 24);
    EXPECT_DOUBLE_EQ(north.top, cy - r + 10);
}

// Crowded random scenes: whatever is placed is inside the picture, overlaps
// no other label nor mark, and crosses no beam.
TEST(LabelPlacement, CrowdedScenesNeverOverlapNorCrossABeam) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 400);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    const LabelBox bounds{0, 0, 400, 400};
    int placedCount = 0;
    for (int scene = 0; scene < 200; ++scene) {
        LabelObstacles obstacles;
        for (int k = 0; k < 6; ++k) {
            const double a = angle(random);
            obstacles.beams.push_back({200, 200, 200 + 200 * std::sin(a), 200 - 200 * std::cos(a), 1.75});
        }
        std::vector<LabelRequest> requests;
        for (int k = 0; k < 12; ++k) {
            const double x = coordinate(random), y = coordinate(random);
            obstacles.marks.push_back({x - 4, y - 4, 8, 8});
            requests.push_back({PlacesAround(x, y, 30 + k * 3, 13, 6), k % 3});
        }
        const auto placed = PlaceLabels(requests, obstacles, bounds);
        for (size_t i = 0; i < placed.size(); ++i) {
            if (!placed[i]) continue;
            ++placedCount;
            const LabelBox& b = *placed[i];
            EXPECT_TRUE(b.Inside(bounds));
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[j] && b.Overlaps(*placed[j])) << "scene " << scene << ": " << i << ", " << j;
            for (const LabelBox& mark : obstacles.marks) EXPECT_FALSE(b.Overlaps(mark)) << "scene " << scene;
            for (const LabelLine& beam : obstacles.beams) EXPECT_FALSE(Crosses(beam, b)) << "scene " << scene;
        }
    }
    EXPECT_GT(placedCount, 200 * 12 / 2) << "most labels find room";
}

}  // namespace
}  // namespace zrk
