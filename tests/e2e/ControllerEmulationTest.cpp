// SPDX-License-Identifier: GPL-3.0-or-later
// The real program emulating a serial rotator controller, driven by Hamlib's
// own backends for that controller through the program's pseudo-terminal,
// with the simulated card turning two rotors (azimuth and elevation).
#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"

namespace zrk {
namespace {

using test::ForSlot;
using test::ProgramHarness;
using test::RunCommand;

struct Peer {
    const char* setting;  // ControllerEmulation
    const char* model;    // Hamlib's model number for the controller
};

std::ostream& operator<<(std::ostream& os, const Peer& p) { return os << p.setting; }

// Slot 1 starts at 144 degrees, slot 2 (its elevation rotor) at 180.
QString EmulationSettings(const char* setting) {
    return test::DemoSettings(QStringLiteral("ControllerEmulation=%1\nNetworkElevationRotor=2").arg(setting));
}

QString LinkOf(const ProgramHarness& h) { return h.Dir() + "/run/zrk-rotator/controller"; }

bool WaitForEmulation(ProgramHarness& h) {
    return h.WaitFor([&] { return h.Stderr().contains("controller emulation") && QFile::exists(LinkOf(h)); },
                     10000) &&
           test::WaitUntilServing(h);
}

bool AtRest(ProgramHarness& h, int slot) {
    const auto t = ForSlot(h.Trace(), slot);
    return !t.empty() && !t.back().left && !t.back().right && !t.back().brakeReleased;
}

bool Turning(ProgramHarness& h, int slot) {
    const auto t = ForSlot(h.Trace(), slot);
    return !t.empty() && (t.back().left || t.back().right);
}

class ControllerEmulation : public ::testing::TestWithParam<Peer> {
protected:
    std::optional<QString> Rotctl(ProgramHarness& h, const QStringList& command) {
        return RunCommand("rotctl", QStringList{"-m", GetParam().model, "-r", LinkOf(h)} + command, h.Env());
    }
};

// "P" turns both rotors there and "p" reads where they came to; a long turn
// stopped with "S" ends on the way with every line off.
TEST_P(ControllerEmulation, HamlibsBackendTurnsReadsAndStopsBothAxes) {
    ProgramHarness h(EmulationSettings(GetParam().setting));
    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();

    ASSERT_TRUE(Rotctl(h, {"P", "160", "170"})) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) || Turning(h, 2); }, 5000)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return AtRest(h, 1) && AtRest(h, 2); }, 20000)) << h.Stderr().toStdString();
    const auto position = Rotctl(h, {"p"});
    ASSERT_TRUE(position);
    const QStringList values = position->split('\n');
    ASSERT_EQ(values.size(), 2) << position->toStdString();
    const double tolerance = 3 + 360.0 / 255;
    EXPECT_NEAR(values[0].toDouble(), 160, tolerance) << position->toStdString();
    EXPECT_NEAR(values[1].toDouble(), 170, tolerance) << position->toStdString();
    EXPECT_NEAR(ForSlot(h.Trace(), 1).back().position, 160, tolerance);
    EXPECT_NEAR(ForSlot(h.Trace(), 2).back().position, 170, tolerance);

    ASSERT_TRUE(Rotctl(h, {"P", "300", "60"}));
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 10000)) << h.Stderr().toStdString();
    ASSERT_TRUE(Rotctl(h, {"S"}));
    ASSERT_TRUE(h.WaitFor([&] { return AtRest(h, 1) && AtRest(h, 2); }, 5000)) << h.Stderr().toStdString();
    EXPECT_LT(ForSlot(h.Trace(), 1).back().position, 250) << "stopped on the way";
    EXPECT_GT(ForSlot(h.Trace(), 2).back().position, 110) << "stopped on the way";
}

// "M" (rotctl's move) turns towards the counter-clockwise end until "S".
TEST_P(ControllerEmulation, HamlibsMoveTurnsUntilStopped) {
    ProgramHarness h(EmulationSettings(GetParam().setting));
    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(Rotctl(h, {"M", "8", "50"})) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { const auto t = ForSlot(h.Trace(), 1); return !t.empty() && t.back().left; }, 10000))
        << h.Stderr().toStdString();
    ASSERT_TRUE(Rotctl(h, {"S"}));
    ASSERT_TRUE(h.WaitFor([&] { return AtRest(h, 1); }, 5000)) << h.Stderr().toStdString();
    EXPECT_LT(ForSlot(h.Trace(), 1).back().position, 144);
}

INSTANTIATE_TEST_SUITE_P(Hamlib, ControllerEmulation,
                         ::testing::Values(Peer{"gs232a", "601"}, Peer{"gs232b", "603"}, Peer{"easycomm2", "202"},
                                           Peer{"easycomm3", "204"}),
                         [](const ::testing::TestParamInfo<Peer>& peer) { return std::string(peer.param.setting); });

// An Easycomm III velocity that cannot be carried out (no elevation rotor
// is paired here) raises the alarm; Hamlib's backend reads past it: the
// next position it asks for is the rotor's.
TEST(ControllerEmulationAlarm, HamlibReadsPastAnEasycommThreeAlarm) {
    ProgramHarness h(test::DemoSettings(QStringLiteral("ControllerEmulation=easycomm3")));
    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(RunCommand("rotctl", {"-m", "204", "-r", LinkOf(h), "M", "2", "50"}, h.Env()));
    const auto position = RunCommand("rotctl", {"-m", "204", "-r", LinkOf(h), "p"}, h.Env());
    ASSERT_TRUE(position) << h.Stderr().toStdString();
    const QStringList values = position->split('\n');
    ASSERT_EQ(values.size(), 2) << position->toStdString();
    EXPECT_NEAR(values[0].toDouble(), 144, 3) << position->toStdString();
    EXPECT_EQ(values[1].toDouble(), 0.0) << position->toStdString();
    EXPECT_TRUE(ForSlot(h.Trace(), 1).empty() && ForSlot(h.Trace(), 2).empty()) << "nothing turned";
}

// Bytes that are no command, written as fast as the terminal takes them:
// no rotor turns, and the emulation still serves Hamlib afterwards.
TEST(ControllerEmulationInput, GarbageNeverTurnsARotor) {
    ProgramHarness h(EmulationSettings("gs232a"));
    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();
    const int fd = ::open(LinkOf(h).toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    std::string garbage;
    std::mt19937 random(18);
    // One line far too long, then thousands of lines that are no command.
    for (int i = 0; i < 64 * 1024; ++i) {
        const char c = static_cast<char>(random() % 256);
        garbage.push_back(c == '\r' || c == '\n' ? 'x' : c);
    }
    for (const char* line : {"\r", "M999\r", "W1 2 3\r", "Mabc\r", "W360 -10\r", "X9\r", "\x01\xff\r", "AZ100\r"})
        for (int i = 0; i < 2000; ++i) garbage += line;
    size_t written = 0;
    char drain[4096];
    while (written < garbage.size()) {
        pollfd p{fd, POLLOUT | POLLIN, 0};
        ::poll(&p, 1, 1000);
        while (::read(fd, drain, sizeof drain) > 0) {
        }
        const ssize_t n = ::write(fd, garbage.data() + written, garbage.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
    }
    ::close(fd);

    const auto position = RunCommand("rotctl", {"-m", "601", "-r", LinkOf(h), "p"}, h.Env());
    ASSERT_TRUE(position) << h.Stderr().toStdString();
    EXPECT_NEAR(position->split('\n').first().toDouble(), 144, 3);
    EXPECT_TRUE(ForSlot(h.Trace(), 1).empty() && ForSlot(h.Trace(), 2).empty()) << h.Stderr().toStdString();
}

// The terminal's device as the program names it on stderr.
QString DeviceOf(const ProgramHarness& h) {
    static const QRegularExpression re("controller emulation \\w+ for rotor \\d on (/dev/pts/\\d+)");
    return re.match(h.Stderr()).captured(1);
}

// The link points at the terminal the program names, and is gone once the
// program has closed on SIGTERM.
TEST(ControllerEmulationLink, PointsAtTheTerminalAndGoesAtTheEnd) {
    ProgramHarness h(EmulationSettings("gs232b"));
    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();
    EXPECT_EQ(QFileInfo(LinkOf(h)).symLinkTarget(), DeviceOf(h)) << h.Stderr().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFileInfo(LinkOf(h)).path().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(15000));
    EXPECT_FALSE(QFileInfo(LinkOf(h)).isSymLink());
    EXPECT_TRUE(QFileInfo(LinkOf(h)).dir().exists());
}

// A link that another copy of the program made for the terminal it serves
// stays as it is, and stays there after this copy has ended.
TEST(ControllerEmulationLink, AnotherCopysLinkIsLeftAlone) {
    ProgramHarness h(EmulationSettings("gs232b"));
    const int other = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    ASSERT_EQ(::grantpt(other), 0);
    ASSERT_EQ(::unlockpt(other), 0);
    const QString otherDevice = QString::fromLocal8Bit(::ptsname(other));
    const QString folder = h.Dir() + "/run/zrk-rotator";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(otherDevice, folder + "/controller"));

    h.Start();
    ASSERT_TRUE(WaitForEmulation(h)) << h.Stderr().toStdString();
    EXPECT_TRUE(h.Stderr().contains("belongs to another copy of the program")) << h.Stderr().toStdString();
    EXPECT_EQ(QFileInfo(folder + "/controller").symLinkTarget(), otherDevice);
    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(15000));
    EXPECT_EQ(QFileInfo(folder + "/controller").symLinkTarget(), otherDevice);
}

// A zrk-rotator folder that others could enter, or a link in its place, is
// not used: no link is made there or through it, stderr says why, and the
// terminal still serves on its device.
TEST(ControllerEmulationLink, AnUnsafeFolderGetsNoLink) {
    for (const bool planted : {false, true}) {
        ProgramHarness h(EmulationSettings("gs232a"));
        const QString folder = h.Dir() + "/run/zrk-rotator";
        const QString elsewhere = h.Dir() + "/elsewhere";
        if (planted) {
            ASSERT_TRUE(QDir().mkdir(elsewhere));
            ASSERT_TRUE(QFile::link(elsewhere, folder));
        } else {
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
        }
        h.Start();
        ASSERT_TRUE(h.WaitFor([&] { return !DeviceOf(h).isEmpty(); }, 10000)) << h.Stderr().toStdString();
        EXPECT_TRUE(h.Stderr().contains("no link to")) << h.Stderr().toStdString();
        EXPECT_FALSE(QFileInfo(LinkOf(h)).isSymLink()) << planted;
        EXPECT_FALSE(QFileInfo::exists(elsewhere + "/controller")) << planted;
        ASSERT_TRUE(test::WaitUntilServing(h));
        const auto position = RunCommand("rotctl", {"-m", "601", "-r", DeviceOf(h), "p"}, h.Env());
        ASSERT_TRUE(position) << h.Stderr().toStdString();
        EXPECT_NEAR(position->split('\n').first().toDouble(), 144, 3);
    }
}

}  // namespace
}  // namespace zrk
