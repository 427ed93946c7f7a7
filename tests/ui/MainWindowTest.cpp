// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <thread>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QDir>
#include <QTemporaryDir>

#include "Version.h"
#include "config/Settings.h"
#include "locator/LibraryBuilder.h"
#include "locator/Locator.h"
#include "ui/AboutBox.h"
#include "ui/CompassImage.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

using test::WindowTest;

// Asks the label's palette instead of looking at drawn pixels, so it works while the window is not
// shown.
QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// The nearest named object that holds this one: a panel, the menu bar, the
// window.
QString Container(const QObject* object) {
    // The search starts at the parent, so an object never counts as its own container, and unnamed
    // layers in between are passed over.
    for (const QObject* p = object->parent(); p; p = p->parent())
        if (!p->objectName().isEmpty()) return p->objectName();
    // With no named ancestor the result is empty, which matches no container in the table of
    // controls.
    return {};
}

TEST_F(WindowTest, ControlsCarryTheirDesignNames) {
    const struct {
        const char* name;
        const char* kind;
        const char* container;
    } controls[] = {
        {"Panel4", "QFrame", "Form1"},
        {"SpeedButton1", "QToolButton", "Panel4"},
        {"SpeedButton3", "QToolButton", "Panel4"},
        {"SpeedButton2", "QToolButton", "Panel4"},
        {"Label10", "QLabel", "Form1"},
        {"Label12", "QLabel", "Form1"},
        {"Label11", "QLabel", "Form1"},
        {"Label13", "QLabel", "Form1"},
        {"Label1", "QLabel", "Form1"},
        {"Label4", "QLabel", "Form1"},
        {"Label3", "QLabel", "Form1"},
        {"Label2", "QLabel", "Form1"},
        {"Panel3", "QFrame", "Form1"},
        {"Image2", "zrk::CompassImage", "Panel3"},
        {"Label8", "QLabel", "Panel3"},
        {"Label5", "QLabel", "Panel3"},
        {"Label14", "QLabel", "Form1"},
        {"Label15", "QLabel", "Form1"},
        {"Panel1", "QFrame", "Form1"},
        {"SpinButton1", "zrk::SpinButton", "Panel1"},
        {"Label6", "QLabel", "Panel1"},
        {"Label7", "QLabel", "Panel1"},
        {"Panel2", "QFrame", "Form1"},
        {"Label9", "QLabel", "Panel2"},
        {"Edit1", "QLineEdit", "Panel2"},
        {"Button5", "QPushButton", "Panel2"},
        {"SpeedButton4", "QToolButton", "Form1"},
        {"SpeedButton5", "QToolButton", "Form1"},
        {"SpeedButton6", "QToolButton", "Form1"},
        {"Button6", "QPushButton", "Form1"},
        {"Timer1", "QTimer", "Form1"},
        {"Timer2", "QTimer", "Form1"},
        {"MainMenu1", "QMenuBar", "Form1"},
        {"AlwaysonTop1", "QAction", "MainMenu1"},
        {"ShowIO1", "QAction", "MainMenu1"},
        {"Defaults1", "QAction", "MainMenu1"},
        {"Calibrate1", "QAction", "MainMenu1"},
        {"MyLocator1", "QAction", "MainMenu1"},
        {"Map1", "QAction", "MainMenu1"},
        {"Contents1", "QAction", "MainMenu1"},
        {"ShowHints1", "QAction", "MainMenu1"},
        {"About1", "QAction", "MainMenu1"},
        {"AboutBox", "zrk::TAboutBox", "Form1"},
    };
    EXPECT_EQ(window->objectName(), "Form1");
    for (const auto& c : controls) {
        const QList<QObject*> found = window->findChildren<QObject*>(QString::fromLatin1(c.name));
        if (found.size() != 1) {
            ADD_FAILURE() << c.name << " names " << found.size() << " objects";
            continue;
        }
        EXPECT_TRUE(found[0]->inherits(c.kind)) << c.name << " is a " << found[0]->metaObject()->className();
        EXPECT_EQ(Container(found[0]), c.container) << c.name;
    }
}

TEST_F(WindowTest, TurnButtonsCommandTheSelectedSlotAsOneGroup) {
    auto* speedButton4 = Find<QToolButton>("SpeedButton4");
    auto* speedButton5 = Find<QToolButton>("SpeedButton5");
    auto* speedButton6 = Find<QToolButton>("SpeedButton6");
    // The middle of the 0 to 255 scale leaves room on both sides: left aims at index 0 and right
    // at index 255.
    table.Slot(1).SmoothInput = 128;
    QTest::mouseClick(speedButton4, Qt::LeftButton);
    EXPECT_TRUE(table.Slot(1).TurnLeft);
    EXPECT_EQ(table.Slot(1).TargetIndex, 0);
    EXPECT_TRUE(speedButton4->isChecked());
    EXPECT_FALSE(speedButton5->isChecked());

    QTest::mouseClick(speedButton6, Qt::LeftButton);
    EXPECT_TRUE(table.Slot(1).TurnRight);
    EXPECT_EQ(table.Slot(1).TargetIndex, 255);
    EXPECT_FALSE(speedButton4->isChecked());
    EXPECT_TRUE(speedButton6->isChecked());

    QTest::mouseClick(speedButton5, Qt::LeftButton);
    EXPECT_TRUE(table.Slot(1).StopRequest);
    EXPECT_TRUE(speedButton5->isChecked());
    EXPECT_FALSE(speedButton6->isChecked());
}

TEST_F(WindowTest, RefusedMoveKeepsPressedButtonUntilRefresh) {
    auto* speedButton6 = Find<QToolButton>("SpeedButton6");
    // A locked slot takes no move, but the click has already pressed the button. Only the refresh
    // sets the buttons by what the slot really does, which is standing still.
    table.Slot(1).Lock = true;
    QTest::mouseClick(speedButton6, Qt::LeftButton);
    EXPECT_FALSE(table.Slot(1).TurnRight);
    EXPECT_TRUE(speedButton6->isChecked());
    Refresh();
    EXPECT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked());
}

// The program stands still (a frozen main thread, SIGSTOP) longer than a
// turn's time-out: the first tick after it stops the motor, as the clock
// tells, not the ticks that did not run.
TEST_F(WindowTest, TheFirstTickAfterAStandStillEndsAnOutlivedTurn) {
    RotorSlot& s = table.Slot(1);
    // Without a brake time, two ticks after the go-to are enough for the motor to be on.
    s.BreakTime = 0;
    s.MaxTurnTime = 8;
    s.StallTime = 0;  // the fake port's reading stands still
    Find<QTimer>("Timer1")->setInterval(110);
    ports.input = 100;
    Tick();
    // If index 100 already stood for 300 degrees, the go-to below would have nothing to turn and
    // the test would prove nothing.
    ASSERT_NE(table.Slot(1).Calibration[100], 300);
    Type(QStringLiteral("300"));
    Tick(2);
    // Bit 4 is the motor turning right. The mask 6 used after the stand-still covers the motor
    // bits and leaves out bit 1, which shows the released brake.
    ASSERT_TRUE(s.OutState & 4) << "turning right";
    // The limit is 8 ticks of 110 ms, or 880 ms. Sleeping for 12 ticks' worth, 1320 ms, outlasts
    // it while no tick runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(110 * (8 + 4)));
    Tick();
    EXPECT_EQ(s.OutState & 6, 0) << "the motor runs on after the stand-still";
    EXPECT_FALSE(s.TurnRight);
}

// After a stall the slot label's hint says which way moves are refused,
// until a stop.
TEST_F(WindowTest, AStallShowsInTheSlotLabelsHint) {
    Refresh();
    EXPECT_TRUE(SlotLabel(1)->toolTip().isEmpty());
    // The flag is set by hand, so the hint is tested without having to bring about a real stall.
    table.Slot(1).StalledRight = true;
    Refresh();
    EXPECT_EQ(SlotLabel(1)->toolTip(),
              "Stalled turning clockwise: moves that way are refused until a move back or STOP");
    Find<QToolButton>("SpeedButton5")->click();
    Refresh();
    EXPECT_TRUE(SlotLabel(1)->toolTip().isEmpty());
}

TEST_F(WindowTest, SpinButtonStopsAtOneAndFour) {
    auto* label6 = Find<QLabel>("Label6");
    auto* label7 = Find<QLabel>("Label7");
    table.Slot(4).Name = "Loop";
    // Slot 1 is selected at the start. A step down stays there and does not wrap round to slot 4.
    window->SpinButton1DownClick();
    EXPECT_EQ(table.SelectedRotor, 1);
    EXPECT_EQ(label6->text(), "1");
    EXPECT_EQ(label7->text(), "Tower");
    // Five steps up from 1 would lead to 6; the selection holds at 4, and both labels follow it.
    for (int i = 0; i < 5; ++i) window->SpinButton1UpClick();
    EXPECT_EQ(table.SelectedRotor, 4);
    EXPECT_EQ(label6->text(), "4");
    EXPECT_EQ(label7->text(), "Loop");
}

TEST_F(WindowTest, FirstRefreshShowsHeadingColoursAndStop) {
    // Enabling slot 3 but not slot 2 puts both label colours within reach of a single refresh.
    test::EnableWithFileDefaults(table, 3, "Beam");
    BuildCalibration(table);
    table.Slot(1).SmoothInput = 63;  // 90 degrees
    // R is pressed beforehand, so the stop button found pressed at the end is the work of the
    // refresh.
    Find<QToolButton>("SpeedButton6")->setChecked(true);
    Refresh();
    EXPECT_EQ(Find<QLabel>("Label5")->text(), QString("   90°"));
    EXPECT_EQ(window->LastHeading(), 90);
    EXPECT_EQ(TextColour(SlotLabel(1)), QColor(0, 128, 0));
    EXPECT_EQ(TextColour(SlotLabel(3)), QColor(0, 128, 0));
    EXPECT_EQ(TextColour(SlotLabel(2)), QColor(128, 128, 128)) << "disabled slots stay grey";
    EXPECT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked());
}

TEST_F(WindowTest, DisabledSelectedSlotShowsDashAndRemovesLine) {
    auto* image2 = Find<CompassImage>("Image2");
    auto* label14 = Find<QLabel>("Label14");
    table.Slot(1).SmoothInput = 63;
    // The face before any line is on it. Comparing with this copy later shows whether the heading
    // line was removed without a trace.
    const QImage face = image2->Bitmap();
    Refresh();
    EXPECT_NE(image2->Bitmap(), face);
    window->ShowIO1Click();
    Refresh();
    const QString in = label14->text();
    // Moves the selection to slot 2, which is not enabled and so has no heading to show.
    window->SpinButton1UpClick();
    Refresh();
    EXPECT_EQ(Find<QLabel>("Label5")->text(), "-");
    EXPECT_EQ(window->LastHeading(), 1000);
    EXPECT_EQ(image2->Bitmap(), face);
    EXPECT_EQ(label14->text(), in) << "I/O labels keep their last values";
}

TEST_F(WindowTest, ShowIOShowsZerosThenValues) {
    auto* label14 = Find<QLabel>("Label14");
    auto* label15 = Find<QLabel>("Label15");
    // isVisibleTo() tells whether the label would show if the window did. The window is not shown
    // here, so isVisible() would be false in both states.
    EXPECT_FALSE(label14->isVisibleTo(window.get()));
    window->ShowIO1Click();
    EXPECT_TRUE(label14->isVisibleTo(window.get()));
    EXPECT_EQ(label14->text(), "000");
    EXPECT_EQ(label15->text(), "000");
    ports.input = 7;
    // The tick reads the port and works out the output; the refresh then copies both values to the
    // labels. Until then the labels keep their zeros.
    Tick();
    Refresh();
    // Values are padded to three places with blanks, unlike the zeros shown at first.
    EXPECT_EQ(label14->text(), "  7");
    EXPECT_EQ(label15->text(), "128");
    window->ShowIO1Click();
    EXPECT_FALSE(label14->isVisibleTo(window.get()));
}

TEST_F(WindowTest, TurningSlotsBeepAndTurnRed) {
    test::EnableWithFileDefaults(table, 2, "Beam");
    BuildCalibration(table);
    Refresh();
    ASSERT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked());
    table.Slot(2).SmoothInput = 100;
    // RotorCommand needs these for its answer; the test does not read them.
    int16_t r;
    uint16_t o, i;
    RotorCommand(table, 2, kMove, 300, r, o, i);
    // The counter is set back before each refresh, so it holds the beeps of that refresh alone:
    // one for each turning slot, and none once Sound is off.
    beeps = 0;
    Refresh();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(TextColour(SlotLabel(2)), QColor(255, 0, 0));
    EXPECT_TRUE(Find<QToolButton>("SpeedButton6")->isChecked()) << "another slot starting presses R";
    RotorCommand(table, 1, kMove, 300, r, o, i);
    beeps = 0;
    Refresh();
    EXPECT_EQ(beeps, 2);
    table.Sound = false;
    beeps = 0;
    Refresh();
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowTest, StopReturnsOnlyWhenSelectedSlotIsRefreshedAgain) {
    auto* speedButton4 = Find<QToolButton>("SpeedButton4");
    test::EnableWithFileDefaults(table, 2, "Beam");
    BuildCalibration(table);
    Refresh();
    // The flag is set directly, so slot 2 counts as turning while the selected slot 1 stays at
    // rest throughout.
    table.Slot(2).TurnLeft = true;
    Refresh();
    EXPECT_TRUE(speedButton4->isChecked());
    table.Slot(2).TurnLeft = false;
    Refresh();
    EXPECT_TRUE(speedButton4->isChecked()) << "slot 1 was already shown at rest";
    // Slot 1 is already the lowest, so the number does not change. The step only makes its display
    // stale, and the next refresh then treats the slot as newly shown and presses the stop button.
    window->SpinButton1DownClick();  // selects slot 1 anew
    Refresh();
    EXPECT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked());
}

struct GoToCase {
    const char* typed;
    int expectedMove;  // -1: no move
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const GoToCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class GoToTable : public WindowTest, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoToTable, TypedTextToMove) {
    auto* image2 = Find<CompassImage>("Image2");
    auto* edit1 = Find<QLineEdit>("Edit1");
    const auto& c = GetParam();
    table.Slot(1).SmoothInput = 200;
    // With the smallest minimum and a start away from the targets in the table, a refusal can only
    // come from the typed text.
    table.Slot(1).MinimumDelta = 1;
    Type(QString::fromLatin1(c.typed));
    if (c.expectedMove < 0) {
        EXPECT_FALSE(table.Slot(1).ReleaseRequest) << c.typed;
        EXPECT_EQ(image2->TargetPointX(), 0);
    } else {
        EXPECT_TRUE(table.Slot(1).ReleaseRequest) << c.typed;
        // The expected index is searched for here, independently of the window. The strict
        // comparison keeps the first of equally near entries.
        int nearest = 0;
        for (int k = 0; k < 256; ++k)
            if (std::abs(table.Slot(1).Calibration[k] - c.expectedMove) <
                std::abs(table.Slot(1).Calibration[nearest] - c.expectedMove))
                nearest = k;
        EXPECT_EQ(table.Slot(1).TargetIndex, nearest) << c.typed;
        // One coordinate alone may be 0 on a drawn line, as for north, which ends at 86, 0. So the
        // sum of both is tested.
        EXPECT_NE(image2->TargetPointX() + image2->TargetPointY(), 0);
    }
    EXPECT_EQ(edit1->text(), QString::fromLatin1(c.typed)) << "the text stays as typed";
    // An empty entry cannot have a selection, so it is let through.
    EXPECT_TRUE(edit1->hasSelectedText() || edit1->text().isEmpty());
    EXPECT_TRUE(messages.empty());
}

// A leading blank is accepted, a trailing one is not. The dollar sign marks hexadecimal: $B4 is 11
// * 16 + 4 = 180. 99999999999 does not fit 32 bits, and JO22AZ is no locator because the third
// pair of letters ends at X.
INSTANTIATE_TEST_SUITE_P(Entries, GoToTable,
                         ::testing::Values(GoToCase{"360", 360}, GoToCase{"361", -1}, GoToCase{"-1", -1},
                                           GoToCase{" 45", 45}, GoToCase{"45 ", -1}, GoToCase{"$B4", 180},
                                           GoToCase{"99999999999", -1}, GoToCase{"", -1},
                                           GoToCase{"JO22AZ", -1}));

TEST_F(WindowTest, LocatorGoesToItsBearing) {
    table.Slot(1).SmoothInput = 0;
    Type("jo22ab");
    const int bearing = LocatorBearing("JO22AB", table.Locator);
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    // The calibration holds 256 whole degrees, so even the nearest entry can miss the bearing by
    // one.
    EXPECT_NEAR(table.Slot(1).Calibration[table.Slot(1).TargetIndex], bearing, 1);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "jo22ab");
}

// The library in a folder of the test's own, made the current directory the
// way the program looks for ZRK.LIB.
class LibraryGoTo : public WindowTest {
protected:
    void Configure() override {
        table.UseLibrary = true;
        // The old folder has to be noted before the change, as TearDown goes back to it.
        saved_ = QDir::currentPath();
        ASSERT_TRUE(dir_.isValid());
        QDir::setCurrent(dir_.path());
    }
    void TearDown() override {
        // The current directory belongs to the whole process. It is put back before dir_ is
        // destroyed and its folder deleted, or later tests would start in a folder that is gone.
        QDir::setCurrent(saved_);
        WindowTest::TearDown();
    }
    // Writes one call with a locator and one without. The file name is relative, so it lands in
    // the folder Configure switched to. Tests call this themselves, because one of them needs the
    // file to be missing.
    void WriteLibrary() {
        LibraryBuilder b;
        ASSERT_TRUE(b.Add("QQ1ABC", "KP20LE"));
        ASSERT_TRUE(b.Add("QQ2NO", ""));
        WriteLibraryFile("ZRK.LIB", b.LibraryBytes());
    }
    QTemporaryDir dir_;
    QString saved_;
};

TEST_F(LibraryGoTo, FoundCallTurnsToItsLocator) {
    WriteLibrary();
    table.Slot(1).SmoothInput = 200;
    // The call is found between its prefix and suffix and regardless of case: qx/qq1abc/p leads to
    // QQ1ABC, and the entry then shows the locator from the library.
    Type("qx/qq1abc/p");
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "KP20LE");
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_NEAR(table.Slot(1).Calibration[table.Slot(1).TargetIndex], 46, 1);
}

TEST_F(LibraryGoTo, UnknownOrLocatorlessCallShowsNoLoc) {
    auto* image2 = Find<CompassImage>("Image2");
    auto* edit1 = Find<QLineEdit>("Edit1");
    WriteLibrary();
    // A target line is put on the face first; without one, the check that it stays would have
    // nothing to compare.
    window->DrawDotLineAngle(10);
    const QImage before = image2->Bitmap();
    // Three ways to fail: a call stored without a locator, a text that looks like a locator but is
    // none, and a call the library does not have.
    for (const char* typed : {"QQ2NO", "JO22AZ", "ZZ9ZZZ"}) {
        Type(typed);
        EXPECT_EQ(edit1->text(), " NoLoc") << typed;
        EXPECT_EQ(edit1->selectedText(), " NoLoc");
        EXPECT_FALSE(table.Slot(1).ReleaseRequest);
        EXPECT_EQ(image2->Bitmap(), before) << "the target line stays";
    }
}

TEST_F(LibraryGoTo, FileErrorsNameTheFileAndFolderAndNothingMoves) {
    // No library has been written, so the folder is still empty.
    Type("QQ1ABC");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ZRK.LIB not found in " + QDir::currentPath());
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "QQ1ABC");
    // A folder of that name exists but cannot be read as a file, and it must get a message of its
    // own. Messages add up, hence the count of two.
    QDir().mkdir("ZRK.LIB");
    Type("QQ1ABC");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "ZRK.LIB is a folder, in " + QDir::currentPath());
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
}

struct RefusedGoTo {
    const char* typed;
    int slot;            // the selected slot
    const char* reason;  // part of the entry's hint
};

void PrintTo(const RefusedGoTo& c, std::ostream* os) { *os << '"' << c.typed << "\" on slot " << c.slot; }

class RefusedGoToTable : public WindowTest, public ::testing::WithParamInterface<RefusedGoTo> {};

// A go-to that moves nothing beeps (with Sound on), selects the entry and
// tells why in the entry's hint; the next go-to that moves brings the hint back.
TEST_P(RefusedGoToTable, GivesASignAndTheReason) {
    auto* edit1 = Find<QLineEdit>("Edit1");
    const auto& c = GetParam();
    // The hint is taken before the first refusal replaces it, to compare with later.
    const QString ownHint = edit1->toolTip();
    table.Sound = true;
    table.Slot(1).SmoothInput = 100;
    // Index 63 is 90 degrees, so index 100 is about 143. Typing 143 therefore asks for less than
    // the minimum of 10 and is refused for that reason.
    table.Slot(1).MinimumDelta = 10;
    window->SelectRotor(c.slot);
    beeps = 0;
    Type(QString::fromLatin1(c.typed));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit1->selectedText(), QString::fromLatin1(c.typed));
    EXPECT_TRUE(edit1->toolTip().contains(QString::fromLatin1(c.reason))) << edit1->toolTip().toStdString();
    EXPECT_TRUE(messages.empty());

    // From about 143 degrees on slot 1, 300 is a real move, whichever slot the refused entry was
    // meant for.
    window->SelectRotor(1);
    beeps = 0;
    Type("300");
    EXPECT_EQ(beeps, 0) << "a go-to that moves gives no sign";
    EXPECT_EQ(edit1->toolTip(), ownHint);

    // A macro's go-to is refused silently, as remote input that does not fit.
    window->SelectRotor(c.slot);
    window->SetEntryText(QString::fromLatin1(c.typed));
    window->GoToEntry();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(edit1->toolTip(), ownHint);
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedGoToTable,
                         ::testing::Values(RefusedGoTo{"361", 1, "azimuth"}, RefusedGoTo{"hello", 1, "locator"},
                                           RefusedGoTo{"  143", 1, "MinimumDelta"},
                                           RefusedGoTo{"200", 2, "empty"}));

// Before its first reading, and after a stall that way, a slot refuses the
// go-to; the entry's hint says why.
TEST_F(WindowTest, AGoToBeforeTheFirstReadingOrAfterAStallTellsWhy) {
    auto* edit1 = Find<QLineEdit>("Edit1");
    table.Slot(1).SmoothInput = 100;
    table.Slot(1).HasReading = false;
    Type("300");
    EXPECT_TRUE(edit1->toolTip().contains("no reading yet")) << edit1->toolTip().toStdString();
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
    // The reading is given back so that only the stall can refuse the second go-to. 300 lies
    // clockwise of index 100, the way that is stalled.
    table.Slot(1).HasReading = true;
    table.Slot(1).StalledRight = true;
    Type("300");
    EXPECT_TRUE(edit1->toolTip().contains("stalled")) << edit1->toolTip().toStdString();
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
}

TEST_F(WindowTest, EnterTwiceLeavesOneTargetLine) {
    auto* image2 = Find<CompassImage>("Image2");
    Type("45");
    const QImage once = image2->Bitmap();
    // Drawing a line a second time removes it. The repeated go-to must therefore take the old line
    // off before drawing the new one, or the face would end up bare.
    Type("45");
    EXPECT_EQ(image2->Bitmap(), once);
    // These two end at x = 0 and at y = 0, so a zero coordinate must not be taken to mean that
    // there is no line to remove.
    Type("270");
    Type("0");
    Type("45");
    EXPECT_EQ(image2->Bitmap(), once) << "lines ending on the border are removed too";
}

TEST_F(WindowTest, TargetLineEndPoints) {
    auto* image2 = Find<CompassImage>("Image2");
    struct {
        int16_t azimuth;
        int x, y;
    } cases[] = {{0, 86, 0}, {90, 172, 86}, {180, 86, 172}, {270, 0, 86}, {450, 172, 86}};
    for (const auto& c : cases) {
        window->DrawDotLineAngle(c.azimuth);
        EXPECT_EQ(image2->TargetPointX(), c.x) << c.azimuth;
        EXPECT_EQ(image2->TargetPointY(), c.y) << c.azimuth;
        // The second call removes the line again, so the next case starts on the bare face.
        window->DrawDotLineAngle(c.azimuth);
    }
}

TEST_F(WindowTest, PointAndShootAzimuths) {
    struct {
        int x, y;
        int azimuth;
    } cases[] = {{86, 86, 0}, {150, 86, 90}, {86, 150, 180}, {10, 86, 270}, {86, 10, 0}, {300, -128, 45}};
    for (const auto& c : cases) {
        window->Image2MouseDown(c.x, c.y);
        window->Image2MouseUp(c.x, c.y);
        EXPECT_EQ(Find<CompassImage>("Image2")->ShotAzimuth(), c.azimuth) << c.x << "," << c.y;
        EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("%1").arg(c.azimuth, 3));
    }
}

TEST_F(WindowTest, DrawingTwiceRestoresTheBitmap) {
    auto* image2 = Find<CompassImage>("Image2");
    const QImage face = image2->Bitmap();
    for (int16_t heading : {int16_t{0}, int16_t{33}, int16_t{90}, int16_t{271}, int16_t{450}}) {
        window->DrawSolidLine(heading);
        // The sum of an int16_t and 10 is an int, so it is converted back for the call.
        window->DrawDotLineAngle(static_cast<int16_t>(heading + 10));
        EXPECT_NE(image2->Bitmap(), face);
        window->DrawSolidLine(heading);
        EXPECT_NE(image2->Bitmap(), face) << "the crossing target line stays";
        // The stored end point is enough to remove the target line; its angle is not needed again.
        window->DrawDotLine(image2->TargetPointX(), image2->TargetPointY());
        EXPECT_EQ(image2->Bitmap(), face) << heading;
    }
    window->DrawSolidLine(450);
    const QImage at450 = image2->Bitmap();
    window->DrawSolidLine(450);
    // The line for 450 was just removed, and the one for 90 must now cover exactly the same
    // pixels.
    window->DrawSolidLine(90);
    EXPECT_EQ(image2->Bitmap(), at450);
}

TEST_F(WindowTest, MovesDrawOnlyWhileTheButtonIsDown) {
    auto* image2 = Find<CompassImage>("Image2");
    const QImage face = image2->Bitmap();
    window->Image2MouseMove(150, 86);
    EXPECT_EQ(image2->Bitmap(), face);
    window->Image2MouseDown(150, 86);
    EXPECT_TRUE(image2->ShootActive());
    // Taken while the button is down and the target line is on the face; neither the release nor a
    // later move may change it.
    const QImage pressed = image2->Bitmap();
    window->Image2MouseUp(150, 86);
    EXPECT_FALSE(image2->ShootActive());
    window->Image2MouseMove(86, 150);
    EXPECT_EQ(image2->Bitmap(), pressed) << "the target line stays where it was drawn";
    EXPECT_EQ(image2->TargetPointX(), 150);
    EXPECT_EQ(image2->TargetPointY(), 86);
}

TEST_F(WindowTest, ReleaseSendsOnlyWithAutoRotate) {
    auto* edit1 = Find<QLineEdit>("Edit1");
    Refresh();
    ASSERT_TRUE(window->IndicatorFresh(1));
    // Index 0 is away from both places shot at, so a missing request cannot be due to a move that
    // is too small.
    table.Slot(1).SmoothInput = 0;
    table.AutoRotate = false;
    window->Image2MouseDown(150, 86);
    window->Image2MouseMove(86, 150);
    window->Image2MouseUp(86, 150);
    // Pressed at 90 and released at 180: the point of release counts.
    EXPECT_EQ(edit1->text(), "180");
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
    // The shot makes the display of slot 1 stale, so the next refresh draws it anew even though
    // nothing was sent.
    EXPECT_FALSE(window->IndicatorFresh(1));
    table.AutoRotate = true;
    window->Image2MouseDown(150, 86);
    window->Image2MouseUp(150, 86);
    EXPECT_EQ(edit1->text(), " 90");
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
}

TEST_F(WindowTest, CloseStopsWaitsTenTicksAndClosesOnce) {
    window->show();
    table.Slot(1).SmoothInput = 10;
    table.Slot(1).BreakTime = 3;
    Type("200");
    // The brake time of 3 ticks passes before the motor starts; eight ticks leave room for both.
    Tick(8);
    ASSERT_TRUE(table.Slot(1).TurnRight);
    Find<QPushButton>("Button6")->click();
    EXPECT_TRUE(window->Closing());
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "Wait...");
    EXPECT_TRUE(table.Slot(1).StopRequest);
    Type("100");
    EXPECT_FALSE(table.Slot(1).ReleaseRequest) << "moves are refused while closing";
    // Nine ticks and then one more pin the end of the wait to the tenth tick exactly.
    Tick(9);
    EXPECT_FALSE(window->CloseSequenceDone());
    Tick(1);
    EXPECT_TRUE(window->CloseSequenceDone());
    EXPECT_TRUE(table.Slot(1).BrakeEngaged);
    // The last value written must be the one with the motor off and the brake engaged, as nothing
    // is written after the program ends.
    EXPECT_EQ(ports.WrittenTo(438).back(), 128);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());

    // Cleared by hand, so that a second stop on the later close would show.
    table.Slot(1).StopRequest = false;
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible()) << "a later request is granted at once";
    EXPECT_FALSE(table.Slot(1).StopRequest) << "without a second stop";
}

TEST_F(WindowTest, CloseWaitsForALongBrake) {
    table.Slot(1).SmoothInput = 10;
    // Longer than the ten ticks the closing waits at least, so the brake decides when it ends.
    table.Slot(1).BreakTime = 25;
    Type("200");
    Tick(40);
    // Of the three lowest bits, 4 is the motor turning right and 1 the released brake, together 5.
    // After the close request only the 1 is left until the brake time has run out.
    ASSERT_EQ(ports.WrittenTo(438).back() & 7, 5);
    window->RequestClose();
    Tick(10);
    EXPECT_FALSE(window->CloseSequenceDone());
    EXPECT_EQ(ports.WrittenTo(438).back() & 7, 1) << "motor off, brake still released";
    // Ten ticks and sixteen more make 26, one past the brake time of 25.
    Tick(16);
    EXPECT_TRUE(window->CloseSequenceDone());
    EXPECT_EQ(ports.WrittenTo(438).back(), 128) << "brake engaged before the program ends";
}

TEST_F(WindowTest, NoWaitWithPcioUnlinked) {
    table.UsePCIO = true;  // switched on after start: no link was opened
    // No tick follows: with no link to wait for, the sequence is over before the call returns.
    window->RequestClose();
    EXPECT_TRUE(window->CloseSequenceDone());
}

TEST_F(WindowTest, CloseRequestInsideTimerProcessingRunsTheWholeSequence) {
    table.Slot(1).SmoothInput = 10;
    Type("200");
    Tick(12);
    // The request arrives as an event handled in the tick's own event
    // processing.
    QMetaObject::invokeMethod(window.get(), [this] { window->RequestClose(); }, Qt::QueuedConnection);
    // The queued call is delivered while this tick handles events, so the request arrives inside
    // the timer's own processing. It may start the sequence there but not finish it.
    Tick();
    EXPECT_TRUE(window->Closing());
    EXPECT_FALSE(window->CloseSequenceDone());
    Tick(30);
    EXPECT_TRUE(window->CloseSequenceDone());
    EXPECT_TRUE(table.Slot(1).BrakeEngaged);
}

TEST_F(WindowTest, AboutBoxShowsItsTextsEachTime) {
    TAboutBox* about = Find<TAboutBox>("AboutBox");
    for (int i = 0; i < 2; ++i) {
        // About1Click does not return until the box is closed, so the checks and the closing key
        // are queued beforehand and run while it is open. The second round shows that the texts
        // are there again and that Return closes the box like Escape.
        QTimer::singleShot(0, about, [about, i] {
            EXPECT_EQ(about->windowTitle(), "About ZRK Rotator");
            EXPECT_EQ(about->ProductName()->text(), "ZRK Rotator");
            EXPECT_EQ(about->Version()->text(), QStringLiteral("Version ") + QString::fromLatin1(kVersion));
            QTest::keyClick(about, i == 0 ? Qt::Key_Escape : Qt::Key_Return);
        });
        window->About1Click();
        EXPECT_FALSE(about->isVisible());
    }
}

TEST_F(WindowTest, AboutBoxIsCentredOnTheScreen) {
    TAboutBox* about = Find<TAboutBox>("AboutBox");
    // With the window in a corner, a box centred on the window would miss the centre of the
    // screen.
    window->move(10, 10);
    window->show();
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    QPoint boxCentre;
    // The position is read while the box is open. Holding boxCentre by reference works because
    // About1Click returns only after this has run.
    QTimer::singleShot(0, about, [about, &boxCentre] {
        boxCentre = about->geometry().center();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    window->About1Click();
    // Within the frame's few pixels.
    EXPECT_LE((boxCentre - screenCentre).manhattanLength(), 8) << boxCentre.x() << "," << boxCentre.y();
}

TEST_F(WindowTest, FixedSizeWithoutMaximiseAndNamedWhenMinimised) {
    window->show();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->windowIconText(), "ZRK Rotator");
}

class RenamingSettings : public WindowTest {
protected:
    void Configure() override {
        // Takes the place of the settings dialog: it renames slot 1 and returns at once, as if the
        // user had confirmed the change.
        services.openSettings = [this](QWidget*, bool) { table.Slot(1).Name = "Mast"; };
    }
};

TEST_F(RenamingSettings, NewNameShowsAsTheDialogCloses) {
    // No Refresh follows, so the new name has to be shown by this call itself.
    window->Defaults1Click();
    EXPECT_EQ(Find<QLabel>("Label7")->text(), "Mast") << "without waiting for a repaint";
}

class CalibratingWindow : public WindowTest {
protected:
    void Configure() override {
        test::EnableWithFileDefaults(table, 3, "Mast");
        services.calibrate = [this](QWidget* parent, int slot) {
            calibrated.push_back(slot);
            EXPECT_EQ(parent, window.get());
        };
    }
    std::vector<int> calibrated;
};

// Settings > Calibrate... opens the assistant on the selected slot.
TEST_F(CalibratingWindow, CalibrateOpensTheAssistantOnTheSelectedSlot) {
    auto* item = window->findChild<QAction*>(QStringLiteral("Calibrate1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("&Calibrate\u2026"));
    item->trigger();
    window->SelectRotor(3);
    item->trigger();
    EXPECT_EQ(calibrated, (std::vector<int>{1, 3}));
}

// Enter presses GoTo wherever the focus is in the window.
TEST_F(WindowTest, EnterGoesToFromEveryControl) {
    auto* image2 = Find<CompassImage>("Image2");
    table.Slot(1).SmoothInput = 10;
    Type("200");
    const QImage once = image2->Bitmap();
    for (const char* name : {"Edit1", "SpinButton1", "Button5", "Button6", "Image2"}) {
        // Cleared before each key, so that every control has to bring about the request anew.
        table.Slot(1).ReleaseRequest = false;
        Find<QLineEdit>("Edit1")->setText("200");
        QTest::keyClick(Find<QWidget>(name), Qt::Key_Return);
        EXPECT_TRUE(table.Slot(1).ReleaseRequest) << name;
        // The same target again must leave the same picture, with neither a second line nor a
        // missing one.
        EXPECT_EQ(image2->Bitmap(), once) << name;
    }
    EXPECT_FALSE(window->Closing()) << "Enter on Quit goes to as well";
}

TEST_F(WindowTest, EscapeStopsAndPageKeysSelectTheSlot) {
    table.Slot(1).SmoothInput = 10;
    Type("200");
    ASSERT_TRUE(table.Slot(1).ReleaseRequest);
    // R is pressed first, so Escape has to move the group back to the stop button.
    Find<QToolButton>("SpeedButton6")->setChecked(true);
    for (const char* name : {"Edit1", "SpinButton1", "Button6"}) {
        table.Slot(1).StopRequest = false;
        QTest::keyClick(Find<QWidget>(name), Qt::Key_Escape);
        EXPECT_TRUE(table.Slot(1).StopRequest) << name;
        EXPECT_TRUE(Find<QToolButton>("SpeedButton5")->isChecked()) << name;
    }
    auto* edit1 = Find<QLineEdit>("Edit1");
    // Twice up from slot 1 gives 3. The keys work from the entry as well as from the spin button.
    QTest::keyClick(edit1, Qt::Key_PageUp);
    QTest::keyClick(edit1, Qt::Key_PageUp);
    EXPECT_EQ(table.SelectedRotor, 3);
    EXPECT_EQ(Find<QLabel>("Label6")->text(), "3");
    QTest::keyClick(Find<QWidget>("SpinButton1"), Qt::Key_PageDown);
    EXPECT_EQ(table.SelectedRotor, 2);
}

TEST_F(WindowTest, SpinButtonShowsWhenItHasTheFocus) {
    auto* spin = Find<QWidget>("SpinButton1");
    window->show();
    window->activateWindow();
    // Only a widget in the active window gets the focus, so the test waits for the activation
    // before comparing the two pictures.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Find<QWidget>("Edit1")->setFocus();
    const QImage unfocused = spin->grab().toImage();
    spin->setFocus();
    ASSERT_TRUE(spin->hasFocus());
    EXPECT_NE(spin->grab().toImage(), unfocused);
}

// The demo settings name their rotors so that the name label shows the
// names whole.
class DemoSettingsWindow : public WindowTest {
protected:
    void Configure() override {
        LinkSettings links;
        LoadSettings(table, links, ZRK_EXAMPLES_DIR "/zerodida.Ini");
    }
};

TEST_F(DemoSettingsWindow, RotorNamesFitTheNameLabel) {
    auto* label7 = Find<QLabel>("Label7");
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!table.Slot(slot).Enabled) continue;
        window->SelectRotor(slot);
        // Measured in the label's own font, so a change of font or of label width is noticed here
        // too.
        const int needed = label7->fontMetrics().horizontalAdvance(label7->text());
        EXPECT_LE(needed, label7->contentsRect().width()) << label7->text().toStdString();
    }
    // The loop passes over disabled slots, so this makes sure that the file brought in more than
    // one rotor to measure.
    EXPECT_TRUE(table.Slot(2).Enabled);
}

TEST_F(WindowTest, MissingGuideIsReported) {
    window->Contents1Click();
    // Exactly one message, so the failure is neither silent nor reported twice.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("guide"));
}

}  // namespace
}  // namespace zrk
