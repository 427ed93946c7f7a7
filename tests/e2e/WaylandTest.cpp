// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a Wayland client of a real compositor (weston), on
// the simulated card: it starts with no setting but the compositor's socket,
// its window maps at its design size at the output's scale, the compass is
// shown pixel for pixel and pressed where it is pressed at a device pixel
// ratio of 1.25, a typed go-to turns
// the rotor, every title-bar button of the main window and of the dialogs
// leaves the program running (or closes it through the close sequence), and
// the compositor killed mid-turn leaves every line off.
#include <signal.h>

#include <QImage>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <optional>
#include <ostream>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"
#include "e2e/Weston.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ExpectEveryLineOff;
using test::ForSlot;
using test::ProgramHarness;
using test::Weston;

bool Turning(ProgramHarness& h, int slot) {
    const auto t = ForSlot(h.Trace(), slot);
    return !t.empty() && (t.back().left || t.back().right);
}

// Starts weston and the program as its client; false (and why) where
// weston cannot run here.
bool StartOnWeston(Weston& weston, const Weston::Options& options, ProgramHarness& h, QString& why) {
    if (!weston.Start(options, why)) return false;
    weston.Serve(h);
    h.Start();
    return true;
}

// Waits until the program serves its slots (a move before the first
// reading is refused) and its main window shows.
std::optional<Weston::View> WaitForMainWindow(Weston& weston, ProgramHarness& h) {
    if (!test::WaitUntilServing(h)) return std::nullopt;
    return weston.WaitForView("ZRK Rotator");
}

// Ends the program through its close sequence and checks how it ended.
void CloseAndCheck(ProgramHarness& h) {
    ASSERT_EQ(h.Process().state(), QProcess::Running) << "the program died\n" << h.Stderr().toStdString();
    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0) << h.Stderr().toStdString();
    h.Collect();
    ExpectEveryLineOff(h, {1, 2});
}

// --- Headless -------------------------------------------------------------

struct ScaleCase {
    int outputScale;
    const char* qtScaleFactor;
    // The window's contents, in the compositor's coordinates: the design's
    // 346 pixels wide at 120 dpi, shown at 96 dpi times the two scales.
    int contentWidth;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << "output scale " << c.outputScale << ", Qt's scale factor " << (*c.qtScaleFactor ? c.qtScaleFactor : "1");
}

class OnWestonAtScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(OnWestonAtScale, StartsNativelyAndMapsAtItsDesignSize) {
    const ScaleCase& c = GetParam();
    Weston weston;
    ProgramHarness h(DemoSettings());
    if (*c.qtScaleFactor != '\0') h.Env().insert("QT_SCALE_FACTOR", c.qtScaleFactor);
    Weston::Options options;
    options.scale = c.outputScale;
    options.width = 1024 * c.outputScale;
    options.height = 768 * c.outputScale;
    if (QString why; !StartOnWeston(weston, options, h, why)) GTEST_SKIP() << why.toStdString();
    const std::optional<Weston::View> view = WaitForMainWindow(weston, h);
    ASSERT_TRUE(view) << h.Stderr().toStdString() << weston.Log().toStdString();
    // At 1.25 Qt rounds the edges of the window's region to whole pixels.
    EXPECT_NEAR(view->content.width(), c.contentWidth, 1);
    // The compass area alone is 296 design pixels high; the menu bar and
    // the status lines come on top of it.
    EXPECT_GT(view->content.height(), c.contentWidth * 296 / 346);
    EXPECT_LT(view->content.height(), c.contentWidth * 296 / 346 * 3 / 2);
    // A title bar (Qt's own: weston draws none) above the contents.
    EXPECT_GT(view->content.top(), view->frame.top());
    EXPECT_FALSE(h.Stderr().contains("xcb")) << h.Stderr().toStdString();
    CloseAndCheck(h);
}

INSTANTIATE_TEST_SUITE_P(Scales, OnWestonAtScale,
                         ::testing::Values(ScaleCase{1, "", 277}, ScaleCase{2, "", 277}, ScaleCase{1, "1.25", 346}),
                         [](const ::testing::TestParamInfo<ScaleCase>& scale) {
                             return "Output" + std::to_string(scale.param.outputScale) +
                                    (*scale.param.qtScaleFactor ? std::string("Qt125") : std::string());
                         });

// The longest run of pure cross-hair grey, one device pixel thick, along
// the rows (or the columns) of the picture inside `area`: its length and
// the row (column) it is on.
struct GreyRun {
    int length = 0;
    int at = -1;
};
GreyRun LongestThinGreyRun(const QImage& shot, const QRect& area, bool alongRows) {
    const QRgb grey = qRgb(128, 128, 128) & 0xffffff;
    const auto colour = [&](int along, int across) {
        const int x = alongRows ? along : across;
        const int y = alongRows ? across : along;
        return area.contains(x, y) ? shot.pixel(x, y) & 0xffffff : 0u;
    };
    const int alongFirst = alongRows ? area.left() : area.top();
    const int alongLast = alongRows ? area.right() : area.bottom();
    const int acrossFirst = alongRows ? area.top() : area.left();
    const int acrossLast = alongRows ? area.bottom() : area.right();
    GreyRun best;
    for (int across = acrossFirst; across <= acrossLast; ++across) {
        int run = 0;
        for (int along = alongFirst; along <= alongLast; ++along) {
            const bool thin = colour(along, across) == grey && colour(along, across - 1) != grey &&
                              colour(along, across + 1) != grey;
            run = thin ? run + 1 : 0;
            if (run > best.length) best = {run, across};
        }
    }
    return best;
}

// At a device pixel ratio of 1.25 (weston's output at scale 1, Qt's scale
// factor 1.25) the 173-pixel bitmap of the compass is shown pixel for pixel:
// its one-pixel grey cross-hair is one device pixel thick and of its own
// grey all along, as under X11 at 120 dpi. Scaled, it would be blurred or
// two pixels thick in places.
TEST(OnWeston, AtAFractionalScaleTheCompassIsShownPixelForPixel) {
    Weston weston;
    ProgramHarness h(DemoSettings());
    h.Env().insert("QT_SCALE_FACTOR", "1.25");
    if (QString why; !StartOnWeston(weston, Weston::Options{}, h, why)) GTEST_SKIP() << why.toStdString();
    const std::optional<Weston::View> view = WaitForMainWindow(weston, h);
    ASSERT_TRUE(view) << h.Stderr().toStdString() << weston.Log().toStdString();
    const std::optional<QImage> shot = weston.Screenshot();
    ASSERT_TRUE(shot) << weston.Log().toStdString();
    // The cross-hair's arms are cut by the circle and the heading line.
    EXPECT_GE(LongestThinGreyRun(*shot, view->content, true).length, 60);
    EXPECT_GE(LongestThinGreyRun(*shot, view->content, false).length, 60);
    CloseAndCheck(h);
}

class OnWestonWithBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
    }
};

// The compositor dies while both rotators turn: Qt's Wayland platform ends
// the program at once (_exit), after every line has been switched off.
TEST_F(OnWestonWithBus, CompositorKilledMidTurnLeavesEveryLineOff) {
    Weston weston;
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    if (QString why; !StartOnWeston(weston, Weston::Options{}, h, why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(test::SendMacro(h, "1JN35AAHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 15000)) << h.Stderr().toStdString();
    weston.Kill();
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    h.Collect();
    EXPECT_TRUE(h.Stderr().contains("The Wayland connection broke")) << h.Stderr().toStdString();
    EXPECT_FALSE(Turning(h, 1) || Turning(h, 2)) << h.Stderr().toStdString();
    ExpectEveryLineOff(h, {1, 2});
}

// --- With pointer and keyboard ----------------------------------------------

// The centres of the boxes of Qt's own title bar, from the surface's right
// edge: close, maximise, minimise.
enum class Box { Close, Maximise, Minimise };
QPoint BoxCentre(const QRect& frame, Box box) {
    const int fromRight = box == Box::Close ? 17 : box == Box::Maximise ? 40 : 63;
    return {frame.right() + 1 - fromRight, frame.top() + 15};
}

// The operator types an azimuth into the entry box (it has the focus when
// the window opens) and presses Enter: the rotor turns.
TEST(OnWestonWithInput, TypedGoToTurnsTheRotor) {
    Weston weston;
    ProgramHarness h(DemoSettings());
    Weston::Options options;
    options.withInput = true;
    if (QString why; !StartOnWeston(weston, options, h, why)) GTEST_SKIP() << why.toStdString();
    const std::optional<Weston::View> view = WaitForMainWindow(weston, h);
    ASSERT_TRUE(view) << h.Stderr().toStdString() << weston.Log().toStdString();
    // The pointer on the window gives it the keyboard.
    ASSERT_TRUE(weston.Click(view->frame.topLeft() + QPoint(view->frame.width() / 2, 10)));
    ASSERT_TRUE(weston.Type("300"));
    ASSERT_TRUE(weston.Keys({"Return"}));
    EXPECT_TRUE(h.WaitFor([&] { return Turning(h, 1); }, 10000)) << h.Stderr().toStdString();
    EXPECT_FALSE(Turning(h, 2));
    CloseAndCheck(h);
}

// At a device pixel ratio of 1.25 a press on the compass points the rotor
// where it was pressed (AutoRotate turns it at once): 60 device pixels east
// of the cross-hair's centre is a bearing of 90 degrees, so the rotor at 144
// turns anticlockwise.
TEST(OnWestonWithInput, AtAFractionalScaleAPressOnTheCompassTurnsTheRotorThere) {
    Weston weston;
    ProgramHarness h(DemoSettings("AutoRotate=1"));
    h.Env().insert("QT_SCALE_FACTOR", "1.25");
    Weston::Options options;
    options.withInput = true;
    if (QString why; !StartOnWeston(weston, options, h, why)) GTEST_SKIP() << why.toStdString();
    const std::optional<Weston::View> view = WaitForMainWindow(weston, h);
    ASSERT_TRUE(view) << h.Stderr().toStdString() << weston.Log().toStdString();
    const std::optional<QImage> shot = weston.Screenshot();
    ASSERT_TRUE(shot);
    const GreyRun row = LongestThinGreyRun(*shot, view->content, true);
    const GreyRun column = LongestThinGreyRun(*shot, view->content, false);
    ASSERT_GE(row.length, 60);
    ASSERT_GE(column.length, 60);
    ASSERT_TRUE(weston.Click(QPoint(column.at + 60, row.at)));
    EXPECT_TRUE(h.WaitFor([&] { return Turning(h, 1); }, 10000)) << h.Stderr().toStdString();
    const auto t = ForSlot(h.Trace(), 1);
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(t.back().left && !t.back().right);
    CloseAndCheck(h);
}

struct TitleBarCase {
    const char* name;
    // Keys that open the window from the main window (none: the main window).
    QStringList open;
    const char* title;
    // The boxes pressed one after the other.
    std::vector<Box> boxes;
    // A window of a fixed size keeps it; one that may be resized may also
    // be maximised.
    bool fixedSize = true;
};

void PrintTo(const TitleBarCase& c, std::ostream* out) { *out << c.name; }

class TitleBarButtons : public ::testing::TestWithParam<TitleBarCase> {};

// The title of the window that the window with this title was made
// transient for, read from the compositor's protocol log; empty when it has
// none.
QString TransientParentOf(const QString& log, const QString& title) {
    const auto idOf = [&log](const QString& t) {
        const QRegularExpression titled("xdg_toplevel@(\\d+)\\.set_title\\(\"" + QRegularExpression::escape(t) + "\"\\)");
        const QRegularExpressionMatch m = titled.match(log);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    const QString id = idOf(title);
    if (id.isEmpty()) return {};
    const QRegularExpressionMatch parent =
        QRegularExpression("xdg_toplevel@" + id + "\\.set_parent\\(xdg_toplevel@(\\d+)\\)").match(log);
    if (!parent.hasMatch()) return {};
    static const QRegularExpression titles("xdg_toplevel@(\\d+)\\.set_title\\(\"([^\"]*)\"\\)");
    for (auto it = titles.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == parent.captured(1)) return m.captured(2);
    }
    return {};
}

// Each box of Qt's title bar, pressed: the window keeps its size and the
// program runs on; the main window's close box closes the program through
// its close sequence (exit code 0, every line off). A dialog is transient
// for the main window it was opened from.
TEST_P(TitleBarButtons, LeaveTheProgramRunning) {
    const TitleBarCase& c = GetParam();
    Weston weston;
    ProgramHarness h(DemoSettings());
    Weston::Options options;
    options.withInput = true;
    options.protocolLog = true;
    if (QString why; !StartOnWeston(weston, options, h, why)) GTEST_SKIP() << why.toStdString();
    const std::optional<Weston::View> main = WaitForMainWindow(weston, h);
    ASSERT_TRUE(main) << h.Stderr().toStdString() << weston.Log().toStdString();
    if (!c.open.isEmpty()) {
        ASSERT_TRUE(weston.Click(main->frame.topLeft() + QPoint(main->frame.width() / 2, 10)));
        ASSERT_TRUE(weston.Keys(c.open));
    }
    const std::optional<Weston::View> before = weston.WaitForView(c.title);
    ASSERT_TRUE(before) << c.title << "\n" << h.Stderr().toStdString();
    if (!c.open.isEmpty()) {
        EXPECT_EQ(TransientParentOf(weston.ProtocolLog(), c.title), "ZRK Rotator");
    }
    bool closed = false;
    for (const Box box : c.boxes) {
        // Where the window is now: a compositor may place it anew.
        const std::optional<Weston::View> now = weston.FindView(c.title);
        ASSERT_TRUE(now) << c.title;
        ASSERT_TRUE(weston.Click(BoxCentre(now->frame, box)));
        h.WaitFor([] { return false; }, 1500);
        if (box == Box::Close && c.open.isEmpty()) {
            closed = true;
            break;
        }
        ASSERT_EQ(h.Process().state(), QProcess::Running) << h.Stderr().toStdString() << weston.Log().toStdString();
        if (box == Box::Maximise && c.fixedSize) {
            const std::optional<Weston::View> after = weston.FindView(c.title);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->content.size(), before->content.size());
        }
    }
    EXPECT_FALSE(weston.Log().contains("error")) << weston.Log().toStdString();
    if (!closed) {
        CloseAndCheck(h);
        return;
    }
    if (h.Process().state() != QProcess::NotRunning) {
        ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    }
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0) << h.Stderr().toStdString();
    h.Collect();
    ExpectEveryLineOff(h, {1, 2});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TitleBarButtons,
    ::testing::Values(
        TitleBarCase{"MainWindow", {}, "ZRK Rotator", {Box::Maximise, Box::Close}},
        TitleBarCase{"MainWindowMinimised", {}, "ZRK Rotator", {Box::Minimise}},
        TitleBarCase{"AboutBox", {"alt+h", "a"}, "About ZRK Rotator", {Box::Maximise, Box::Close}},
        TitleBarCase{"AboutBoxMinimised", {"alt+h", "a"}, "About ZRK Rotator", {Box::Minimise}},
        TitleBarCase{"Settings", {"alt+t", "d"}, "ZRK Rotator defaults", {Box::Maximise, Box::Close}},
        TitleBarCase{"SettingsMinimised", {"alt+t", "d"}, "ZRK Rotator defaults", {Box::Minimise}},
        TitleBarCase{"MyLocator", {"alt+e", "m"}, "New Locator", {Box::Maximise, Box::Close}},
        TitleBarCase{"MyLocatorMinimised", {"alt+e", "m"}, "New Locator", {Box::Minimise}},
        TitleBarCase{"Presets", {"alt+p", "e"}, "Presets", {Box::Maximise, Box::Close}, false},
        TitleBarCase{"PresetsMinimised", {"alt+p", "e"}, "Presets", {Box::Minimise}, false}),
    [](const ::testing::TestParamInfo<TitleBarCase>& window) { return std::string(window.param.name); });

}  // namespace
}  // namespace zrk
