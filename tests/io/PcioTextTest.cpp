// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "io/PcioText.h"

namespace zrk {
namespace {

// An item text is three fields of three characters: card, index, value. "001002200" read for card
// 1 gives index 2 and value 200. The refused cases mark the limits: indexes 0 and 3, and values of
// 256 or below 0, give no reading at all.
TEST(PcioText, ItemTexts) {
    struct {
        std::string text;
        uint8_t card;
        int index;  // 0: ignored
        int value;
    } cases[] = {
        {"001002200", 1, 2, 200},
        {"001002200", 2, 0, 0},  // foreign card
        {"001003100", 1, 0, 0},
        {"001000100", 1, 0, 0},
        {"001002256", 1, 0, 0},
        {"001002-01", 1, 0, 0},
        {"00100220", 1, 0, 0},  // eight characters
        {"0010A2100", 1, 0, 0},
        {"001002x00", 1, 0, 0},
        {"00b002100", 1, 0, 0},
        {"001002150xyz", 1, 2, 150},  // only the first nine count
        {"001002151\r\n", 1, 2, 151},
        {"001001\t15", 1, 1, 15},  // a control character counts as a blank
        {"00100115\n", 1, 0, 0},   // "15" and a blank: not a number
        {"  1  2  3", 1, 2, 3},
        {"$01$02$FF", 1, 2, 255},
        {"+01+01+00", 1, 1, 0},
        {"012001077", 12, 1, 77},
        {"", 1, 0, 0},
    };
    for (const auto& c : cases) {
        const auto reading = ParsePcioItemText(c.text, c.card);
        // This must be an ASSERT: a mismatch here ends the test before an empty optional could be
        // dereferenced below.
        ASSERT_EQ(reading.has_value(), c.index != 0) << c.text;
        if (!reading) continue;
        EXPECT_EQ(reading->index, c.index) << c.text;
        EXPECT_EQ(reading->value, c.value) << c.text;
    }
}

// Card and value are each padded with zeros to three digits, and 123 follows in all three cases:
// card 1 with value 5 gives 001, 005, 123.
TEST(PcioText, CommandTexts) {
    EXPECT_EQ(BuildPcioCommandText(12, 128), "012128123");
    EXPECT_EQ(BuildPcioCommandText(1, 5), "001005123");
    EXPECT_EQ(BuildPcioCommandText(255, 255), "255255123");
}

}  // namespace
}  // namespace zrk
