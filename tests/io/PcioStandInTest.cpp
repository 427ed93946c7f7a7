// SPDX-License-Identifier: GPL-3.0-or-later
// The PCIO link with the RUZEVAD stand-in zrk-rack-simulator: started on
// demand (under the rack program's name, as a link to it), killed in the
// middle of a turn, and the whole loop from a move to the arrival.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "io/ProgramDrives.h"
#include "support/SignalProcess.h"
#include "control/RotorControl.h"
#include "io/PcioLink.h"
#include "platform/MessageBox.h"
#include "support/BusTestSupport.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::WaitFor;

const QString kRackService = QStringLiteral("org.zrkrotator.RUZEVAD");
const QString kBinDir = QStringLiteral(ZRK_BIN_DIR);
const QString kStandIn = kBinDir + QStringLiteral("/zrk-rack-simulator");

bool RackOnBus() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kRackService).value(); }

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.UsePCIO = true;
        test::EnableWithFileDefaults(t, 1, "One");
        test::EnableWithFileDefaults(t, 2, "Two");
        for (int slot : {1, 2}) {
            // Bit numbers 2, 3, 4 for slot 1 and 5, 6, 7 for slot 2: the
            // stand-in's defaults.
            const int base = slot == 1 ? 2 : 5;
            t.Slot(slot).BitReleaseBreak = static_cast<uint8_t>(1 << base);
            t.Slot(slot).Bitcw = static_cast<uint8_t>(1 << (base + 1));
            t.Slot(slot).Bitccw = static_cast<uint8_t>(1 << (base + 2));
            t.Slot(slot).BreakTime = 2;
        }
        BuildCalibration(t);
        SetMessageHandler([this](const MessageRecord& m) { messages << m.text; });
        path_ = qgetenv("PATH");
    }
    void TearDown() override {
        SetMessageHandler(nullptr);
        qputenv("PATH", path_);
        // A stand-in that the link started is no child of ours: end it by
        // the process id the bus gives for its name.
        if (const uint pid = test::BusPid(kRackService); pid != 0 && pid != uint(ownRack.processId())) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            WaitFor([] { return !RackOnBus(); });
        }
    }
    // Starts the stand-in as a child of the test.
    void StartStandIn(const QStringList& options) {
        // A process group of its own, since a test stops it (SIGSTOP): in
        // the test runner's group the kernel would hang it up when that
        // group is left without a parent outside it while it is stopped.
        ownRack.setChildProcessModifier([] { ::setpgid(0, 0); });
        ownRack.start(kStandIn, options);
        ASSERT_TRUE(ownRack.waitForStarted());
        ASSERT_TRUE(WaitFor(RackOnBus));
    }
    // The control timer of the main window, faster than 110 ms.
    void StartTicks() {
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] {
            ControlTick(t, drives);
            ++ticks;
        });
        ticker.start(40);
    }
    void Move(int slot, int azimuth) {
        int16_t result = 0;
        uint16_t out = 0, in = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), kMove, static_cast<uint16_t>(azimuth), result, out, in);
        ASSERT_NE(result, -1);
    }
    int Azimuth(int slot) const { return t.Slot(slot).Calibration[t.Slot(slot).SmoothInput]; }

    RotorTable t;
    test::FakePorts ports;
    PcioLink link{t.pcio, t.pcioPort};
    ProgramDrives drives{t, ports, nullptr, &link};
    QProcess ownRack;
    QTimer ticker;
    int ticks = 0;
    QStringList messages;
    QByteArray path_;
};

// A folder with the stand-in under the rack program's name.
class RackProgramFolder {
public:
    RackProgramFolder() { EXPECT_TRUE(QFile::link(kStandIn, dir_.filePath(QStringLiteral("RUZEVAD")))); }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

TEST_F(StandInTest, StartedOnDemandBesideTheProgram) {
    const RackProgramFolder programFolder;
    link.SetProgramDirectory(programFolder.Path());
    ASSERT_FALSE(RackOnBus());
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(t.pcio.PcioInput[0], 128);  // the stand-in's rotator 1 at 180 of 360 degrees

    // Started with the topic as its one argument.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(test::BusPid(kRackService)));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> argv = cmdline.readAll().split('\0');
    ASSERT_GE(argv.size(), 2);
    EXPECT_TRUE(argv[0].endsWith("/RUZEVAD"));
    EXPECT_EQ(argv[1], "PCIOConv");
}

TEST_F(StandInTest, StartedOnDemandFromTheSearchPath) {
    QTemporaryDir empty;
    const RackProgramFolder searched;
    link.SetProgramDirectory(empty.path());
    qputenv("PATH", (empty.path() + u':' + searched.Path()).toLocal8Bit());
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(link.Connected());
}

// The stand-in is built and installed under a name of its own, so the
// program never takes it for the rack program; and it says what it is.
TEST_F(StandInTest, HasANameOfItsOwnAndSaysItIsTheStandIn) {
    link.SetProgramDirectory(kBinDir);
    qputenv("PATH", kBinDir.toLocal8Bit());
    EXPECT_FALSE(link.Open()) << "no RUZEVAD is to be found";
    StartStandIn({});
    QSignalSpy answered(&link, &PcioLink::StandInAnswered);
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(WaitFor([this] { return link.PeerIsStandIn(); }));
    EXPECT_FALSE(answered.isEmpty());
}

TEST_F(StandInTest, NotFoundGivesPortMode) {
    QTemporaryDir empty;
    link.SetProgramDirectory(empty.path());
    qputenv("PATH", empty.path().toLocal8Bit());
    EXPECT_EQ(drives.OpenLinks(t), "Cannot connect to RUZEVAD");
    EXPECT_TRUE(messages.isEmpty());  // the window shows the text
    EXPECT_FALSE(t.UsePCIO);
    EXPECT_FALSE(link.PCIOLinked());
    // The tick then works on the ports.
    ControlTick(t, drives);
    EXPECT_FALSE(ports.events.empty());
}

TEST_F(StandInTest, StartedButNeverOnTheBusGivesUpInTime) {
    QTemporaryDir dir;
    QFile fake(dir.filePath(QStringLiteral("RUZEVAD")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 0\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    link.SetProgramDirectory(dir.path());
    link.SetStartWaitMs(300);
    EXPECT_EQ(drives.OpenLinks(t), "Cannot connect to RUZEVAD");
    EXPECT_FALSE(t.UsePCIO);
}

TEST_F(StandInTest, PcioModeTurnsARotatorToItsTarget) {
    StartStandIn({"--speed", "30", "--period", "10"});
    ASSERT_TRUE(link.Open());
    StartTicks();
    ASSERT_TRUE(WaitFor([this] { return t.Slot(1).SmoothInput == 128 && t.Slot(2).SmoothInput == 128; }));

    Move(1, 90);
    int lowest = t.Slot(1).SmoothInput;
    ASSERT_TRUE(WaitFor(
        [&] {
            lowest = std::min<int>(lowest, t.Slot(1).SmoothInput);
            const RotorSlot& s = t.Slot(1);
            return !s.TurnLeft && !s.TurnRight && s.BrakeEngaged && !s.EngageRequest;
        },
        15000));
    EXPECT_LT(lowest, 128);
    EXPECT_NEAR(Azimuth(1), 90, 6);
    // At rest: the brake is on at the rack, so the reading holds.
    const int arrived = t.pcio.PcioInput[0];
    test::Spin(300);
    EXPECT_EQ(t.pcio.PcioInput[0], arrived);
    // The other rotator never moved.
    EXPECT_EQ(t.pcio.PcioInput[1], 128);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StandInTest, RackKilledMidTurnLeavesTheLastReadings) {
    StartStandIn({"--speed", "30", "--period", "10"});
    ASSERT_TRUE(link.Open());
    StartTicks();
    ASSERT_TRUE(WaitFor([this] { return t.Slot(1).SmoothInput == 128; }));
    Move(1, 30);
    ASSERT_TRUE(WaitFor([this] { return t.pcio.PcioInput[0] < 115; }));

    QSignalSpy ended(&link, &PcioLink::ConversationEnded);
    ownRack.kill();
    ASSERT_TRUE(ownRack.waitForFinished());
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    const auto kept = t.pcio.PcioInput;
    const int ticksBefore = ticks;
    test::Spin(300);
    EXPECT_GT(ticks, ticksBefore);  // the program goes on
    EXPECT_EQ(t.pcio.PcioInput, kept);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.ExecuteOutstanding());
    EXPECT_TRUE(messages.isEmpty());
    // The slots show no heading from now on, and why.
    EXPECT_EQ(drives.DriveFor(t, 1).Problem(), "RUZEVAD has ended the conversation");
}

// The rack stops answering (SIGSTOP): once an execute has waited kSilentMs
// for its answer, the slots show no heading and say why; when the rack runs
// again, they show it again.
TEST_F(StandInTest, ASilentRackShowsNoHeadingUntilItAnswersAgain) {
    StartStandIn({"--period", "10"});
    ASSERT_TRUE(link.Open());
    StartTicks();
    ASSERT_TRUE(WaitFor([this] { return t.Slot(1).SmoothInput == 128 && ticks > 5; }));
    EXPECT_EQ(drives.DriveFor(t, 1).Problem(), "");
    SignalProcess(ownRack, SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return !drives.DriveFor(t, 1).Problem().empty(); }, kSilentMs + 10000));
    EXPECT_EQ(drives.DriveFor(t, 2).Problem().rfind("No answer from RUZEVAD for ", 0), 0u)
        << drives.DriveFor(t, 2).Problem();
    SignalProcess(ownRack, SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return drives.DriveFor(t, 1).Problem().empty(); }, 10000));
}

}  // namespace
}  // namespace zrk
