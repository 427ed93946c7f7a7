// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the simulated card with a curve through calibration
// points: the heading that network control answers and the window shows is
// the curve's; malformed points are named at start and the three-point
// curve is used; the simulated card's pot follows the slot's settings. Slot
// 1 of the demo settings starts at reading 102.
#include "e2e/ProgramHarness.h"
#include "e2e/WindowReader.h"

namespace zrk {
namespace {

// rotctl's "p" against the running program: the azimuth, or nothing.
std::optional<double> RotctlAzimuth(test::ProgramHarness& h, quint16 port) {
    const auto reply = test::RunCommand(
        "rotctl", {"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(port), "p"}, h.Env());
    if (!reply) return std::nullopt;
    return reply->split('\n').first().toDouble();
}

QString SettingsWithPoints(quint16 port, const QString& points) {
    return test::DemoSettings(QStringLiteral("NetworkControl=1\nNetworkPort=%1").arg(port)) +
           QStringLiteral("[Rotor1]\nCalibrationPoints=%1\n").arg(points);
}

TEST(CalibrationPoints, RotctlAndTheWindowShowTheCurvesAzimuth) {
    const quint16 port = test::FreePort();
    test::ProgramHarness h(SettingsWithPoints(port, "0:0,102:100,255:360"));
    test::WindowReader window;
    QString why;
    ASSERT_TRUE(window.Prepare(h, why)) << why.toStdString();
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h)) << h.Stderr().toStdString();

    std::optional<double> azimuth;
    EXPECT_TRUE(h.WaitFor([&] { return (azimuth = RotctlAzimuth(h, port)) && *azimuth == 100; }, 10000))
        << azimuth.value_or(-1) << "\n" << h.Stderr().toStdString();
    QString heading;
    EXPECT_TRUE(window.WaitFor(
        h, [&](const auto& o) { return (heading = test::HeadingText(o).value_or("")).trimmed() == "100\u00b0"; },
        15000))
        << heading.toStdString();
    EXPECT_FALSE(h.Stderr().contains("CalibrationPoints"));
}

// Without a box to answer: stderr names the point, and the heading at
// reading 102 is the three-point curve's (102 / 126 of 180 degrees).
TEST(CalibrationPoints, MalformedOnesAreNamedAndTheThreePointCurveIsUsed) {
    const quint16 port = test::FreePort();
    test::ProgramHarness h(SettingsWithPoints(port, "0:0,102;100,255:360"));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h)) << h.Stderr().toStdString();
    EXPECT_TRUE(h.Stderr().contains("Rotor1 CalibrationPoints, item 2 \"102;100\" is not reading:azimuth."))
        << h.Stderr().toStdString();
    std::optional<double> azimuth;
    EXPECT_TRUE(h.WaitFor([&] { return (azimuth = RotctlAzimuth(h, port)) && *azimuth == 146; }, 10000))
        << azimuth.value_or(-1);
}

// The simulated card's pot as the slot's settings make it: slot 1 stands
// at 0.4 of its travel, which a pot with its stops at readings 8 and 247
// and a bow of 5 % reads as 8 + 239 x (0.4 + 0.2 x 0.24) = 115; the default
// three-point curve makes that 164 degrees.
TEST(SimulatedPot, FollowsTheSlotsSettings) {
    const quint16 port = test::FreePort();
    test::ProgramHarness h(
        test::DemoSettings(QStringLiteral("NetworkControl=1\nNetworkPort=%1").arg(port)) +
        QStringLiteral("[Rotor1]\nSimulatedLowStop=8\nSimulatedHighStop=247\nSimulatedBow=5\n"));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h)) << h.Stderr().toStdString();
    std::optional<double> azimuth;
    EXPECT_TRUE(h.WaitFor([&] { return (azimuth = RotctlAzimuth(h, port)) && *azimuth == 164; }, 10000))
        << azimuth.value_or(-1);
}

// The first visible window with exactly this title, or nothing.
QString VisibleWindow(test::ProgramHarness& h, const QString& title) {
    for (int i = 0; i < 100; ++i) {
        const auto found = test::RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, h.Env());
        if (found && !found->isEmpty()) return found->split('\n').first();
        if (h.Process().state() != QProcess::Running) return {};
        QThread::msleep(200);
    }
    return {};
}

// Under Xvfb, with the keyboard: Settings > Calibrate... opens the assistant
// on the selected slot, Escape closes it, and the file stays as it was.
TEST(AssistantFromTheMenu, OpensOnTheSelectedSlotAndEscapeLeavesTheFile) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    test::ProgramHarness h(test::DemoSettings());
    h.Start();
    const QString main = VisibleWindow(h, "ZRK Rotator");
    ASSERT_FALSE(main.isEmpty()) << h.Stderr().toStdString();
    ASSERT_TRUE(test::WaitUntilServing(h));
    ASSERT_TRUE(test::RunCommand("xdotool", {"windowfocus", "--sync", main}, h.Env()));
    ASSERT_TRUE(test::RunCommand("xdotool", {"key", "alt+t", "c"}, h.Env()));
    const QString assistant = VisibleWindow(h, "Calibrate Rotator 1");
    ASSERT_FALSE(assistant.isEmpty()) << h.Stderr().toStdString();
    ASSERT_TRUE(test::RunCommand("xdotool", {"windowfocus", "--sync", assistant}, h.Env()));
    ASSERT_TRUE(test::RunCommand("xdotool", {"key", "Escape"}, h.Env()));
    bool closed = false;
    for (int i = 0; i < 50 && !closed; ++i) {
        const auto found =
            test::RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^Calibrate Rotator 1$"}, h.Env());
        closed = !found || found->isEmpty();
        if (!closed) QThread::msleep(100);
    }
    EXPECT_TRUE(closed);
    h.Process().terminate();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

}  // namespace
}  // namespace zrk
