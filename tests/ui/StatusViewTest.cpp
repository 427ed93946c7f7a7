// SPDX-License-Identifier: GPL-3.0-or-later
// What one refresh of the status display shows, worked out without a
// window: the heading text and line, the I/O values, the slot labels'
// colours and hints, the button shown down and the beeps.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/RotorFixtures.h"
#include "ui/StatusView.h"

namespace zrk {
namespace {

// An optional text as the failure message shows it.
std::string Shown(const std::optional<QString>& text) { return text ? '"' + text->toStdString() + '"' : "none"; }

const char* Shown(std::optional<SlotMotion> m) {
    if (!m) return "none";
    return *m == SlotMotion::Turning ? "Turning" : *m == SlotMotion::AtRest ? "AtRest" : "Unknown";
}

const char* Shown(std::optional<TurnButton> b) {
    if (!b) return "none";
    return *b == TurnButton::Left ? "L" : *b == TurnButton::Stop ? "STOP" : "R";
}

constexpr SlotIndicator kNotShown{false, false};
constexpr SlotIndicator kShownTurning{true, true};
constexpr SlotIndicator kShownAtRest{true, false};
// Selected anew (or shot at) while shown turning: fresh cleared, moving kept.
constexpr SlotIndicator kClearedTurning{false, true};

class StatusViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnableWithFileDefaults(table, 1, "Tower"); }
    StatusView Refresh() { return StatusRefresh(table, in); }

    RotorTable table;
    StatusInput in;
};

TEST_F(StatusViewTest, HeadingTextAndLineChangeTogetherAndOnlyOnAChange) {
    const struct {
        const char* what;
        int16_t azimuth;
        const char* problem;
        int16_t lastHeading;
        std::optional<QString> text;
        int16_t line;  // where the line is afterwards
    } cases[] = {
        {"first heading", 90, "", 1000, QStringLiteral("   90°"), 90},
        {"north", 0, "", 1000, QStringLiteral("    0°"), 0},
        {"a new heading", 359, "", 90, QStringLiteral("  359°"), 359},
        {"unchanged", 90, "", 90, std::nullopt, 90},
        {"no heading (slot not enabled)", -1, "", 90, QStringLiteral("-"), 1000},
        {"still no heading: the text again", -1, "", 1000, QStringLiteral("-"), 1000},
        {"the drive has no heading", 90, "no answer", 90, QStringLiteral("-"), 1000},
        {"the drive has none before the first line", 90, "no answer", 1000, QStringLiteral("-"), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in.azimuth = c.azimuth;
        in.problems[0] = QString::fromLatin1(c.problem);
        in.marks.lastHeading = c.lastHeading;
        const StatusView v = Refresh();
        EXPECT_EQ(Shown(v.headingText), Shown(c.text));
        if (v.headingText) {
            EXPECT_EQ(v.headingLine, c.line);
        }
        EXPECT_EQ(v.marks.lastHeading, c.line);
    }
}

TEST_F(StatusViewTest, TheSelectedSlotsProblemAloneRemovesTheHeading) {
    test::EnableWithFileDefaults(table, 2, "Mast");
    in.azimuth = 90;
    in.problems[1] = QStringLiteral("slot 2 does not answer");
    EXPECT_EQ(Shown(Refresh().headingText), "\"   90°\"");
    table.SelectedRotor = 2;
    EXPECT_EQ(Shown(Refresh().headingText), "\"-\"");
}

TEST_F(StatusViewTest, InputAndOutputTextsOnlyWhileShowIOIsOn) {
    in.inByte = 7;
    in.outByte = 255;
    StatusView v = Refresh();
    EXPECT_EQ(Shown(v.inputText), "none");
    EXPECT_EQ(Shown(v.outputText), "none");
    in.showIO = true;
    v = Refresh();
    EXPECT_EQ(Shown(v.inputText), "\"  7\"");
    EXPECT_EQ(Shown(v.outputText), "\"255\"");
    // A slot that is not enabled leaves the values of the last query of one.
    in.azimuth = -1;
    EXPECT_EQ(Shown(Refresh().inputText), "\"  7\"");
}

TEST_F(StatusViewTest, SlotLabelColourAndButtonFollowTheMotionStateOnlyOnAChange) {
    // Slot 2 is the slot under test; slot 1 is selected unless `selected`.
    const struct {
        const char* what;
        bool enabled;
        bool left, right;
        SlotIndicator before;
        bool selected;
        std::optional<SlotMotion> recolour;
        SlotIndicator after;
        std::optional<TurnButton> pressed;
    } cases[] = {
        {"first refresh at rest, selected", true, false, false, kNotShown, true, SlotMotion::AtRest, kShownAtRest,
         TurnButton::Stop},
        {"first refresh at rest, not selected", true, false, false, kNotShown, false, SlotMotion::AtRest,
         kShownAtRest, std::nullopt},
        {"still at rest", true, false, false, kShownAtRest, true, std::nullopt, kShownAtRest, std::nullopt},
        {"comes to rest", true, false, false, kShownTurning, true, SlotMotion::AtRest, kShownAtRest, TurnButton::Stop},
        {"selected anew at rest", true, false, false, kClearedTurning, true, SlotMotion::AtRest, kShownAtRest,
         TurnButton::Stop},
        {"starts turning left, not selected", true, true, false, kShownAtRest, false, SlotMotion::Turning,
         kShownTurning, TurnButton::Left},
        {"starts turning right", true, false, true, kNotShown, true, SlotMotion::Turning, kShownTurning,
         TurnButton::Right},
        {"still turning", true, false, true, kShownTurning, true, std::nullopt, kShownTurning, std::nullopt},
        {"selected anew while turning", true, true, false, kClearedTurning, true, SlotMotion::Turning, kShownTurning,
         TurnButton::Left},
        {"not enabled: untouched", false, true, false, kClearedTurning, true, std::nullopt, kClearedTurning,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table = RotorTable{};
        if (c.enabled) test::EnableWithFileDefaults(table, 2, "Mast");
        table.Slot(2).TurnLeft = c.left;
        table.Slot(2).TurnRight = c.right;
        table.SelectedRotor = c.selected ? 2 : 1;
        in.marks.indicators[1] = c.before;
        const StatusView v = Refresh();
        EXPECT_STREQ(Shown(v.slotLabels[1].recolour), Shown(c.recolour));
        EXPECT_EQ(v.marks.indicators[1], c.after);
        EXPECT_STREQ(Shown(v.pressed), Shown(c.pressed));
        // Slot 1 stays empty throughout: nothing for its label.
        EXPECT_FALSE(v.slotLabels[0].recolour);
        EXPECT_FALSE(v.slotLabels[0].hint);
    }
}

TEST_F(StatusViewTest, TheLastSlotRefreshedDecidesTheButton) {
    test::EnableWithFileDefaults(table, 2, "Mast");
    // Selected slot 1 comes to rest, slot 2 starts turning: R stays down.
    table.Slot(2).TurnRight = true;
    EXPECT_STREQ(Shown(Refresh().pressed), "R");
    // Selected slot 2 comes to rest after slot 1 starts turning left: STOP.
    table.Slot(2).TurnRight = false;
    table.Slot(1).TurnLeft = true;
    table.SelectedRotor = 2;
    EXPECT_STREQ(Shown(Refresh().pressed), "STOP");
}

TEST_F(StatusViewTest, EveryTurningSlotBeepsOncePerRefreshWithSound) {
    test::EnableWithFileDefaults(table, 2, "Mast");
    test::EnableWithFileDefaults(table, 4, "Loop");
    table.Slot(1).TurnLeft = true;
    table.Slot(4).TurnRight = true;
    table.Slot(3).TurnRight = true;  // not enabled: no beep
    table.Sound = true;
    StatusView v = Refresh();
    EXPECT_EQ(v.beeps, 2);
    // Also when the labels show the turns already.
    in.marks = v.marks;
    v = Refresh();
    EXPECT_FALSE(v.slotLabels[0].recolour);
    EXPECT_EQ(v.beeps, 2);
    table.Sound = false;
    EXPECT_EQ(Refresh().beeps, 0);
}

TEST_F(StatusViewTest, TheSlotLabelsHintTellsWhyThereIsNoHeadingOrAStall) {
    const QString stalledCcw = QStringLiteral(
        "Stalled turning counter-clockwise: moves that way are refused until a move back or STOP");
    const QString stalledCw =
        QStringLiteral("Stalled turning clockwise: moves that way are refused until a move back or STOP");
    const struct {
        const char* what;
        std::function<void(RotorSlot&)> setUp;
        const char* problem;
        QString hint;
    } cases[] = {
        {"nothing to tell", [](RotorSlot&) {}, "", QString()},
        {"the drive's problem", [](RotorSlot&) {}, "no answer from the controller",
         QStringLiteral("no answer from the controller")},
        {"stalled counter-clockwise", [](RotorSlot& s) { s.StalledLeft = true; }, "", stalledCcw},
        {"stalled clockwise", [](RotorSlot& s) { s.StalledRight = true; }, "", stalledCw},
        {"the problem before a stall", [](RotorSlot& s) { s.StalledRight = true; }, "no answer",
         QStringLiteral("no answer")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table.Slot(1).StalledLeft = table.Slot(1).StalledRight = false;
        c.setUp(table.Slot(1));
        in.problems[0] = QString::fromLatin1(c.problem);
        EXPECT_EQ(Shown(Refresh().slotLabels[0].hint), Shown(c.hint));
    }
}

TEST(SlotLabelColour, RedTurningGreenAtRestGreyUntilKnown) {
    EXPECT_EQ(SlotLabelColour(SlotMotion::Turning), (Rgb{255, 0, 0}));
    EXPECT_EQ(SlotLabelColour(SlotMotion::AtRest), (Rgb{0, 128, 0}));
    EXPECT_EQ(SlotLabelColour(SlotMotion::Unknown), (Rgb{128, 128, 128}));
}

TEST(SelectedSlotLabels, NumberAndNameOfTheSelectedSlot) {
    RotorTable table;
    test::EnableWithFileDefaults(table, 3, "Mast");
    table.SelectedRotor = 3;
    SelectedSlotView v = SelectedSlotLabels(table);
    EXPECT_EQ(v.number.toStdString(), "3");
    EXPECT_EQ(v.name.toStdString(), "Mast");
    table.SelectedRotor = 4;
    v = SelectedSlotLabels(table);
    EXPECT_EQ(v.number.toStdString(), "4");
    EXPECT_EQ(v.name.toStdString(), "N/A");
}

}  // namespace
}  // namespace zrk
