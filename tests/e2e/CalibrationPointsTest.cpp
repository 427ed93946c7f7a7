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

}  // namespace
}  // namespace zrk
