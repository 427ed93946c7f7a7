// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its selected slot driven through Hamlib's dummy
// rotator, in-process: moves from the entry box, STOP mid-turn, the L and R
// ends and the short-move refusals go exactly the card's way through
// RotorCommand; a controller that cannot be reached shows "-".
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "io/ProgramDrives.h"
#include "hamlib/HamlibTestSupport.h"
#include "io/HamlibController.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

// Drives the main window as an operator would, by typing and clicking, with slot 1 turned by an
// in-process Hamlib controller. Configure joins the fixture's table, ports and drives before the
// window tests begin, and the tests then run the control tick themselves through Tick or
// TickUntil. Two states are compared throughout: the slot's turn flags in the table, and the
// controller's own Reading. The flags can change a little before the reading settles, so many
// checks wait for both in turn. UnreachableControllerTest reuses the fixture with a device that
// cannot be opened.
QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

class HamlibWindowTest : public test::WindowTest {
protected:
    void Configure() override {
        RotorSlot& s = table.Slot(1);
        s.Drive = DriveKind::Hamlib;
        s.HamlibModel = model;
        s.HamlibDevice = device;
        drives.Configure(table);
        windowDrives = &drives;
    }
    void SetUp() override {
        WindowTest::SetUp();
        if (model == 1) {
            ASSERT_TRUE(TickUntil([&] { return Reading().answering; }, 3000));
        }
    }
    // Runs the control tick every 25 ms until done holds.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs) {
        return test::WaitUntil(done, timeoutMs, [this] { Tick(); }, 25);
    }
    ControllerReading Reading() { return controllers.LinkFor(1)->Reading(); }
    bool Turning() const { return table.Slot(1).TurnLeft || table.Slot(1).TurnRight; }
    QString HeadingText() {
        Refresh();
        return Find<QLabel>("Label5")->text();
    }

    int32_t model = 1;
    std::string device = "dummy";
    // Declared before drives, which keeps a pointer to it: members are destroyed in reverse order,
    // so drives goes first.
    HamlibControllers controllers{HamlibController::Timing{50, 200}};
    ProgramDrives drives{table, ports, &controllers};
};

TEST_F(HamlibWindowTest, MoveFromTheEntryBoxArrives) {
    EXPECT_EQ(HeadingText(), "    0°");
    Type("15");
    Tick();
    ASSERT_TRUE(Turning());
    Refresh();
    EXPECT_EQ(TextColour(SlotLabel(1)), QColor(255, 0, 0));
    EXPECT_TRUE(Find<QToolButton>("SpeedButton6")->isChecked());
    ASSERT_TRUE(TickUntil([&] { return !Turning(); }, 5000));
    // The turn may end a moment before the rotator reads exactly 15, hence the second wait. The
    // extra Tick then carries that final reading into the slot before the heading is read.
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees == 15.0; }, 1000));
    Tick();
    // No entry of the 1.4 degree table holds 15: the nearest, 14, is shown.
    EXPECT_EQ(HeadingText(), "   14°");
    EXPECT_EQ(TextColour(SlotLabel(1)), QColor(0, 128, 0));
    EXPECT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked());
    EXPECT_TRUE(ports.events.empty());
}

TEST_F(HamlibWindowTest, StopMidTurn) {
    Type("90");
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees >= 6; }, 3000));
    QTest::mouseClick(Find<QToolButton>("SpeedButton5"), Qt::LeftButton);
    Tick();
    EXPECT_FALSE(Turning());
    // Clearing the turn flags does not yet mean that the rotator was told. The resting position is
    // taken once no command is pending.
    ASSERT_TRUE(TickUntil([&] { return !Reading().commandPending; }, 1000));
    const double stoppedAt = Reading().degrees;
    TickUntil([] { return false; }, 500);
    EXPECT_NEAR(Reading().degrees, stoppedAt, 0.5);
    EXPECT_LT(Reading().degrees, 20);
    // The window shows the calibration table's entry for the smoothed input, not the controller's
    // own degrees, so the expected text is built from the same entry.
    EXPECT_EQ(HeadingText().trimmed(), QString::number(table.Slot(1).Calibration[table.Slot(1).SmoothInput]) + "°");
}

TEST_F(HamlibWindowTest, TheLAndREnds) {
    QTest::mouseClick(Find<QToolButton>("SpeedButton6"), Qt::LeftButton);  // R: towards the clockwise end, 360
    // Lets the rotator get away from 0 first, so that the later L click has a real way back to
    // turn.
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees >= 4; }, 3000));
    EXPECT_TRUE(table.Slot(1).TurnRight);
    QTest::mouseClick(Find<QToolButton>("SpeedButton5"), Qt::LeftButton);
    Tick();
    EXPECT_FALSE(Turning());
    QTest::mouseClick(Find<QToolButton>("SpeedButton4"), Qt::LeftButton);  // L: back to the counter-clockwise end, 0
    Tick();
    EXPECT_TRUE(table.Slot(1).TurnLeft);
    ASSERT_TRUE(TickUntil([&] { return !Turning(); }, 3000));
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees == 0.0; }, 1000));
    Tick();
    EXPECT_EQ(HeadingText(), "    0°");
    // L again at the end itself is taken (ends are never too short) and ends at once.
    QTest::mouseClick(Find<QToolButton>("SpeedButton4"), Qt::LeftButton);
    // The click alone sets the flag. A single Tick then ends the turn, since the slot already
    // stands at its target.
    EXPECT_TRUE(Turning());
    Tick();
    EXPECT_FALSE(Turning());
}

TEST_F(HamlibWindowTest, ShortMovesAreRefusedAsOnTheCard) {
    // From heading 0 these are moves of 1, 2 and 3 degrees. The move of 4 further down is the
    // first one accepted, which pins the limit from both sides.
    for (const char* typed : {"1", "2", "3"}) {
        SCOPED_TRACE(typed);
        Type(typed);
        EXPECT_FALSE(Turning());
        Tick();
        EXPECT_FALSE(Reading().commandPending);
    }
    TickUntil([] { return false; }, 200);
    EXPECT_EQ(Reading().degrees, 0.0);
    Type("4");
    EXPECT_TRUE(Turning());
    ASSERT_TRUE(TickUntil([&] { return !Turning(); }, 3000));
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees == 4.0; }, 1000));
}

TEST_F(HamlibWindowTest, CloseWaitsUntilTheStopHasGoneOut) {
    Type("60");
    ASSERT_TRUE(TickUntil([&] { return Reading().degrees >= 3; }, 3000));
    window->RequestClose();
    ASSERT_TRUE(TickUntil([&] { return window->CloseSequenceDone(); }, 3000));
    EXPECT_FALSE(Turning());
    EXPECT_FALSE(Reading().commandPending);
    const double stoppedAt = Reading().degrees;
    // No tick runs during this pause: the rotator has to rest because the stop reached it, not
    // because a later tick repeats it.
    test::WaitUntil([] { return false; }, 400);
    EXPECT_NEAR(Reading().degrees, stoppedAt, 0.5);
}

class UnreachableControllerTest : public HamlibWindowTest {
protected:
    // The two members are changed before the base copies them into the slot. In the other order
    // the slot would still get the dummy.
    void Configure() override {
        model = 601;
        device = "/nonexistent/ttyUSB9";
        HamlibWindowTest::Configure();
    }
};

TEST_F(UnreachableControllerTest, ShowsNoHeadingTellsWhyAndTakesNoTurn) {
    // A text that merely says no attempt has been made yet is passed over, so that the tool tip
    // checked below holds the real cause.
    ASSERT_TRUE(TickUntil([&] { return !controllers.LinkFor(1)->Problem().empty() &&
                                       controllers.LinkFor(1)->Problem() != "Not yet connected"; },
                          3000));
    EXPECT_EQ(HeadingText(), "-");
    EXPECT_EQ(window->LastHeading(), 1000);
    EXPECT_TRUE(SlotLabel(1)->toolTip().startsWith("Cannot open /nonexistent/ttyUSB9"))
        << SlotLabel(1)->toolTip().toStdString();
    Type("100");
    Tick();
    EXPECT_FALSE(Turning());
    EXPECT_TRUE(messages.empty());  // told in the window, not in a box
    EXPECT_TRUE(ports.events.empty());
}

}  // namespace
}  // namespace zrk
