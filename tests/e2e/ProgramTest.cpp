// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started as an operator starts it, on the simulated card.
#include <unistd.h>

#include <csignal>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTcpServer>
#include <cmath>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"
#include "locator/Locator.h"
#include "map/MapData.h"
#include "map/MapFile.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ExpectEveryLineOff;
using test::ForSlot;
using test::FreePort;
using test::ProgramHarness;
using test::RunCommand;
using test::SendMacro;
using test::TraceLine;

// Under Xvfb: the locator is typed into the entry box with the keyboard.
TEST(TypedLocator, TurnsRotatorThereAndEngagesBrake) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ProgramHarness h(DemoSettings());
    h.Start();
    const QString locator = "JN35AA";
    const int bearing = LocatorBearing(locator.toStdString(), "JO11SL");
    ASSERT_EQ(bearing, 165);

    // Wait for the window to be shown, give it the focus (there is no window
    // manager under Xvfb), then type as the operator would: the entry box
    // has the focus when the window opens.
    QString windowId;
    for (int i = 0; i < 100 && windowId.isEmpty(); ++i) {
        const auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^ZRK Rotator$"}, h.Env());
        if (found && !found->isEmpty()) windowId = found->split('\n').first();
        else QThread::msleep(200);
        ASSERT_EQ(h.Process().state(), QProcess::Running) << h.Stderr().toStdString();
    }
    ASSERT_FALSE(windowId.isEmpty()) << "no window appeared";
    ASSERT_TRUE(RunCommand("xdotool", {"windowfocus", windowId}, h.Env()));
    QThread::msleep(300);
    ASSERT_TRUE(RunCommand("xdotool", {"type", "--delay", "20", locator}, h.Env()));
    ASSERT_TRUE(RunCommand("xdotool", {"key", "Return"}, h.Env()));

    // Brake released, motor right, motor off, brake engaged.
    auto done = [&] {
        const auto t = h.Trace();
        return t.size() >= 4 && !t.back().brakeReleased && !t.back().left && !t.back().right;
    };
    ASSERT_TRUE(h.WaitFor(done, 30000)) << h.Stderr().toStdString();
    const auto trace = h.Trace();
    EXPECT_TRUE(trace[0].brakeReleased && !trace[0].right);
    EXPECT_TRUE(trace[1].brakeReleased && trace[1].right);
    const TraceLine& last = trace.back();
    const double inputStepDeg = 360.0 / 255;
    EXPECT_NEAR(last.position, bearing, 3 + inputStepDeg) << h.Stderr().toStdString();
    h.Process().terminate();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    EXPECT_EQ(h.Process().exitCode(), 0);
}

// The first visible window with exactly this title, or nothing.
QString FindWindow(ProgramHarness& h, const QString& title) {
    for (int i = 0; i < 100; ++i) {
        const auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, h.Env());
        if (found && !found->isEmpty()) return found->split('\n').first();
        if (h.Process().state() != QProcess::Running) return {};
        QThread::msleep(200);
    }
    return {};
}

// A window's frame as the window manager placed it: its client area, where
// the X server has it, widened by the frame extents that the window manager
// published.
QRect FrameOf(ProgramHarness& h, const QString& id) {
    const auto info = RunCommand("xwininfo", {"-id", id}, h.Env());
    std::optional<QString> extents;
    for (int i = 0; i < 50 && !(extents && extents->contains('=')); ++i) {
        extents = RunCommand("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}, h.Env());
        if (!(extents && extents->contains('='))) QThread::msleep(100);
    }
    if (!info || !extents || !extents->contains('=')) return {};
    auto field = [&](const char* name) {
        static const QRegularExpression number(":\\s*(-?\\d+)");
        for (const QString& line : info->split('\n'))
            if (line.trimmed().startsWith(QLatin1String(name))) return number.match(line).captured(1).toInt();
        return 0;
    };
    const QStringList e = extents->section('=', 1).split(',');  // left, right, top, bottom
    if (e.size() != 4) return {};
    const int left = e[0].trimmed().toInt(), right = e[1].trimmed().toInt();
    const int top = e[2].trimmed().toInt(), bottom = e[3].trimmed().toInt();
    return QRect(field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
                 field("Width") + left + right, field("Height") + top + bottom);
}

// Under Xvfb with a window manager (openbox): what the window manager makes
// of the main window's hints.
TEST(UnderWindowManager, MainWindowIsFixedSizeAndNamedWhenMinimised) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display with a window manager";
    ProgramHarness h(DemoSettings());
    h.Start();
    const QString id = FindWindow(h, "ZRK Rotator");
    ASSERT_FALSE(id.isEmpty()) << h.Stderr().toStdString();
    // The window manager lists what it offers once it manages the window.
    std::optional<QString> actions;
    for (int i = 0; i < 50 && !(actions && actions->contains("_NET_WM_ACTION_MOVE")); ++i) {
        actions = RunCommand("xprop", {"-id", id, "_NET_WM_ALLOWED_ACTIONS"}, h.Env());
        QThread::msleep(100);
    }
    ASSERT_TRUE(actions && actions->contains("_NET_WM_ACTION_MOVE")) << "no window manager manages the window";
    EXPECT_TRUE(actions->contains("_NET_WM_ACTION_MINIMIZE")) << actions->toStdString();
    EXPECT_TRUE(actions->contains("_NET_WM_ACTION_CLOSE")) << actions->toStdString();
    EXPECT_FALSE(actions->contains("_NET_WM_ACTION_MAXIMIZE")) << actions->toStdString();
    EXPECT_FALSE(actions->contains("_NET_WM_ACTION_RESIZE")) << actions->toStdString();

    const auto sizes = RunCommand("xprop", {"-id", id, "WM_NORMAL_HINTS"}, h.Env());
    ASSERT_TRUE(sizes);
    static const QRegularExpression minimum("minimum size: (\\d+ by \\d+)");
    static const QRegularExpression maximum("maximum size: (\\d+ by \\d+)");
    EXPECT_EQ(minimum.match(*sizes).captured(1), maximum.match(*sizes).captured(1)) << sizes->toStdString();
    const auto iconName = RunCommand("xprop", {"-id", id, "_NET_WM_ICON_NAME"}, h.Env());
    ASSERT_TRUE(iconName);
    EXPECT_TRUE(iconName->endsWith("= \"ZRK Rotator\"")) << iconName->toStdString();
    h.Process().terminate();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
}

// The About box and the settings dialog ask for a title bar and a border
// and offer moving only: no window menu, no boxes, no closing by the frame.
TEST(UnderWindowManager, DialogsAskForTitleAndBorderOnly) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display with a window manager";
    ProgramHarness h(DemoSettings());
    h.Start();
    const QString main = FindWindow(h, "ZRK Rotator");
    ASSERT_FALSE(main.isEmpty()) << h.Stderr().toStdString();
    const struct {
        const char* menuKeys[2];
        const char* title;
    } dialogs[] = {{{"alt+h", "a"}, "About ZRK Rotator"}, {{"alt+t", "d"}, "ZRK Rotator defaults"}};
    for (const auto& d : dialogs) {
        ASSERT_TRUE(RunCommand("xdotool", {"windowactivate", "--sync", main}, h.Env()));
        for (const char* key : d.menuKeys) {
            ASSERT_TRUE(RunCommand("xdotool", {"key", key}, h.Env()));
            QThread::msleep(300);
        }
        const QString dialog = FindWindow(h, d.title);
        ASSERT_FALSE(dialog.isEmpty()) << d.title;
        const auto hints = RunCommand("xprop", {"-id", dialog, "_MOTIF_WM_HINTS"}, h.Env());
        ASSERT_TRUE(hints);
        // Functions and decorations given; move; border and title.
        EXPECT_TRUE(hints->endsWith("= 0x3, 0x4, 0xa, 0x0, 0x0")) << d.title << ": " << hints->toStdString();
        // Centred on the 1024 x 768 screen with its frame, already on the
        // first showing (before the window manager has told its frame).
        const QRect frame = FrameOf(h, dialog);
        EXPECT_LE((frame.center() - QPoint(511, 383)).manhattanLength(), 2)
            << d.title << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        ASSERT_TRUE(RunCommand("xdotool", {"key", "Escape"}, h.Env()));
        auto shown = [&] {
            const auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--name", QString("^%1$").arg(d.title)}, h.Env());
            return found && !found->isEmpty();
        };
        for (int i = 0; i < 50 && shown(); ++i) QThread::msleep(100);
    }
    h.Process().terminate();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
}

class ProgramSignals : public ::testing::TestWithParam<int> {};

// A close request by signal runs the same close sequence as Quit and ends
// the program with exit code 0.
TEST_P(ProgramSignals, CloseLikeQuit) {
    ProgramHarness h(DemoSettings());
    h.Start();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000));
    QThread::msleep(600);
    SignalProcess(h.Process(), GetParam());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0);
    EXPECT_GE(t.elapsed(), 900) << "the close waits its ten ticks";
}

INSTANTIATE_TEST_SUITE_P(Close, ProgramSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// The defaults it then runs on are those of the parallel card: run by root,
// the program is started without the capability to reach ports, so that it
// cannot touch this machine's.
TEST(UnreadableSettings, SaysOnceWhichFileAndWhy) {
    ProgramHarness h(QString{});
    ASSERT_TRUE(QFile::remove(h.SettingsPath()));
    ASSERT_TRUE(QDir().mkdir(h.SettingsPath()));
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) GTEST_SKIP() << "needs setpriv";
        h.StartUnder({"setpriv", "--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio", "--"});
    } else {
        h.Start();
    }
    const QString said = "zerodida: The settings file " + h.SettingsPath() +
                         " was not read: it is not a regular file. The program runs on the default settings.\n";
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains(said); }, 10000)) << h.Stderr().toStdString();
    QThread::msleep(500);
    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    h.Collect();
    EXPECT_EQ(h.Process().exitCode(), 0);
    EXPECT_EQ(h.Stderr().count(said), 1) << h.Stderr().toStdString();
    EXPECT_TRUE(QFileInfo(h.SettingsPath()).isDir());
}

// Bad preset lines are named once at start and stay in the file.
TEST(BadPresets, AreNamedOnceAndKept) {
    const QString settings = DemoSettings() + QStringLiteral("[Presets]\nPreset1=Europe,45\nPreset2=,90\n"
                                                             "Preset3=Nowhere,ZZ99ZZ\nPreset4=") +
                             QString(500, QLatin1Char('x')) + QStringLiteral("\n");
    ProgramHarness h(settings);
    h.Start();
    const QString said = "Preset3=Nowhere,ZZ99ZZ: ZZ99ZZ is not a locator.";
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains(said); }, 10000)) << h.Stderr().toStdString();
    QThread::msleep(300);
    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    h.Collect();
    EXPECT_EQ(h.Process().exitCode(), 0);
    EXPECT_EQ(h.Stderr().count("preset lines of the settings file are skipped"), 1) << h.Stderr().toStdString();
    EXPECT_TRUE(h.Stderr().contains("Preset2=,90: it has no name."));
    EXPECT_TRUE(h.Stderr().contains("Preset4=xxxxxxxxxx"));
    EXPECT_EQ(h.SettingsText(), settings);
}

TEST(SingleInstance, SecondCopyHandsOverAndEndsWithoutWindow) {
    ProgramHarness h(DemoSettings());
    h.Env().insert("QT_QPA_PLATFORM", "offscreen");
    h.Start();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000));
    QThread::msleep(300);
    QElapsedTimer t;
    t.start();
    h.StartIn(h.Second());
    ASSERT_TRUE(h.Second().waitForFinished(10000));
    EXPECT_EQ(h.Second().exitCode(), 0);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(h.Process().state(), QProcess::Running) << "the first copy runs on";
    h.Process().terminate();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    EXPECT_EQ(h.Process().exitCode(), 0);
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

class OnBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
    }
};

// Both slots' names hold "HF ": the macro turns both; a close signal
// mid-turn runs the close sequence, and the simulated hardware ends with
// every motor line off and every brake engaged. The settings file is as it
// was.
class OnBusSignal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
    }
};

TEST_P(OnBusSignal, WhileTwoSlotsTurnLeavesEveryLineOff) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1JN35AAHF ")) << h.Stderr().toStdString();
    auto turning = [&](int slot) {
        const auto t = ForSlot(h.Trace(), slot);
        return !t.empty() && (t.back().left || t.back().right);
    };
    ASSERT_TRUE(h.WaitFor([&] { return turning(1) && turning(2); }, 15000)) << h.Stderr().toStdString();
    SignalProcess(h.Process(), GetParam());
    ASSERT_TRUE(h.Process().waitForFinished(15000));
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0);
    h.Collect();
    ExpectEveryLineOff(h, {1, 2});
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

// Every other signal that would end the program on the spot closes it the same way.
INSTANTIATE_TEST_SUITE_P(Close, OnBusSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// A close signal while the program is still starting (the card just set up,
// the window not yet shown) is not lost and does not end the program on the
// spot: the close sequence runs once the window is up.
TEST(CloseSignal, DuringTheStartClosesInOrder) {
    // The window comes up within a few milliseconds of the card: a few
    // starts, so that the signal lands before it at least once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ProgramHarness h(DemoSettings());
        h.Start();
        ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000))
            << h.Stderr().toStdString();
        SignalProcess(h.Process(), SIGTERM);
        ASSERT_TRUE(h.Process().waitForFinished(15000)) << h.Stderr().toStdString();
        EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit) << "start " << attempt;
        EXPECT_EQ(h.Process().exitCode(), 0) << "start " << attempt;
        h.Collect();
        ExpectEveryLineOff(h, {1, 2});
    }
}

TEST_F(OnBus, MacroTurnsTheNamedSlotToTheLocator) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1jn35aaBEA"));
    auto rested = [&] {
        const auto t = ForSlot(h.Trace(), 1);
        return t.size() >= 4 && !t.back().brakeReleased;
    };
    ASSERT_TRUE(h.WaitFor(rested, 30000)) << h.Stderr().toStdString();
    EXPECT_NEAR(ForSlot(h.Trace(), 1).back().position, 165, 3 + 360.0 / 255);
    EXPECT_TRUE(ForSlot(h.Trace(), 2).empty()) << "the other slot stays put";
}

TEST_F(OnBus, SecondCopyHandsOverWithABus) {
    ProgramHarness h(DemoSettings());
    h.Start();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000));
    QThread::msleep(300);
    h.StartIn(h.Second());
    ASSERT_TRUE(h.Second().waitForFinished(10000));
    EXPECT_EQ(h.Second().exitCode(), 0);
    EXPECT_EQ(h.Process().state(), QProcess::Running);
}

}  // namespace
}  // namespace zrk


namespace zrk {
namespace {

// Hamlib's own client against the running program: "P 123 0", then "p"
// until the rotator has arrived; "S" mid-turn stops it and the brake is
// engaged after its delay.
TEST(NetworkControl, RotctlTurnsAndStopsTheRunningProgram) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("NetworkControl=1\nNetworkPort=%1").arg(port)));
    h.Start();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000));
    QThread::msleep(800);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    auto rotctl = [&](const QStringList& command) {
        return RunCommand("rotctl", QStringList{"-m", "2", "-r", address} + command, h.Env());
    };
    ASSERT_TRUE(rotctl({"P", "123", "0"})) << h.Stderr().toStdString();
    double azimuth = 0;
    bool arrived = false;
    for (int i = 0; i < 60 && !arrived; ++i) {
        h.WaitFor([] { return false; }, 500);  // reads the trace meanwhile
        const auto reply = rotctl({"p"});
        ASSERT_TRUE(reply);
        azimuth = reply->split('\n').first().toDouble();
        const auto t = ForSlot(h.Trace(), 1);
        arrived = !t.empty() && !t.back().left && !t.back().right && std::abs(azimuth - 123) <= 3 + 360.0 / 255;
    }
    EXPECT_TRUE(arrived) << azimuth << "\n" << h.Stderr().toStdString();

    // A long turn, stopped on the way.
    ASSERT_TRUE(rotctl({"P", "300", "0"}));
    ASSERT_TRUE(h.WaitFor([&] { const auto t = ForSlot(h.Trace(), 1); return !t.empty() && t.back().right; }, 10000));
    h.WaitFor([] { return false; }, 1000);
    ASSERT_TRUE(rotctl({"S"}));
    ASSERT_TRUE(h.WaitFor([&] { const auto t = ForSlot(h.Trace(), 1); return !t.empty() && !t.back().brakeReleased; },
                          5000))
        << h.Stderr().toStdString();
    const auto t = ForSlot(h.Trace(), 1);
    EXPECT_FALSE(t.back().left || t.back().right);
    EXPECT_LT(t.back().position, 250) << "stopped on the way";
}

// The map window's reader writes the very lines read in place; a missing
// folder is told inside the data; no folder is refused.
TEST(MapDataReader, WritesWhatIsReadInPlace) {
    struct Run {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    auto run = [](const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral(ZRK_MAP_DATA_PATH), arguments);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return Run{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    };
    auto decode = [](const QByteArray& out) {
        return DecodeMapData(std::string_view(out.constData(), static_cast<size_t>(out.size())));
    };
    const Run packaged = run({QString::fromLatin1(kMapDataFolder)});
    ASSERT_EQ(packaged.exitCode, 0) << packaged.err.toStdString();
    const std::optional<MapData> data = decode(packaged.out);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(EncodeMapData(*data), EncodeMapData(LoadMapData(kMapDataFolder)));
    EXPECT_GT(data->coast.size(), 1000u);

    const Run missing = run({"/nonexistent"});
    ASSERT_EQ(missing.exitCode, 0) << missing.err.toStdString();
    const std::optional<MapData> none = decode(missing.out);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->coast.empty());
    EXPECT_NE(none->error.find("/nonexistent"), std::string::npos) << none->error;

    const Run noFolder = run({});
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_TRUE(noFolder.out.isEmpty());
    EXPECT_TRUE(noFolder.err.contains("Usage: zrk-map-data FOLDER")) << noFolder.err.toStdString();
}

}  // namespace
}  // namespace zrk
