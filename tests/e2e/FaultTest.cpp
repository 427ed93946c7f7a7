// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under faults from outside: the rack program killed and
// started again mid-turn, the rack and a controller hung mid-turn or at
// close, the X server gone mid-turn, close signals and floods of executes
// while a message box is open, the session bus going away, network clients
// that vanish in the middle of a line, the call-sign library changed between
// two lookups, and "Make New Default" on a full disk, a read-only file system
// and a missing folder; rotators sent to the ends of their scales, back the
// other way mid-turn, jammed, steered before their first reading, and a
// program stopped mid-turn. Each test ends with every motor line off (the
// simulated card's trace, the rack stand-in's and rotctld's logs), and,
// where the program closes, exit code 0 and the settings file as it was.
// What the window shows is read over the accessibility bus.
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"
#include "e2e/WindowReader.h"
#include "locator/CallBook.h"
#include "locator/LibraryBuilder.h"
#include "locator/Locator.h"
#include "support/WriteFaults.h"
#include "support/ScratchMount.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ExpectEveryLineOff;
using test::ForSlot;
using test::ProgramHarness;
using test::RunCommand;
using test::SendMacro;

void Signal(QProcess& p, int signal) { SignalProcess(p, signal); }

// For a process the test stops (SIGSTOP): a process group of its own. In
// the test runner's group it would be hung up: the kernel sends SIGHUP and
// SIGCONT to every member of a group that is, or is left, without a parent
// outside it in the same session while one of them is stopped (as when the
// shell that started the runner ends first), which ends the rack's stand-in
// and rotctld, closes the program, and lets a stopped one run on.
void InGroupOfItsOwn(QProcess& p) {
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
}

// Sends SIGTERM and checks the end every fault test ends with.
void CloseAndCheck(ProgramHarness& h, std::initializer_list<int> slotNumbers) {
    ASSERT_EQ(h.Process().state(), QProcess::Running) << "the program died\n" << h.Stderr().toStdString();
    Signal(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h.Process().exitCode(), 0) << h.Stderr().toStdString();
    h.Collect();
    ExpectEveryLineOff(h, slotNumbers);
}

bool Turning(ProgramHarness& h, int slot) {
    const auto t = ForSlot(h.Trace(), slot);
    return !t.empty() && (t.back().left || t.back().right);
}

bool AtRest(ProgramHarness& h, int slot) {
    const auto t = ForSlot(h.Trace(), slot);
    return !t.empty() && !t.back().brakeReleased && !t.back().left && !t.back().right;
}

class OnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
    }
};

// --- The rack program ---------------------------------------------------

// The RUZEVAD stand-in zrk-rack-simulator with its log of every command on
// stderr.
class Rack {
public:
    explicit Rack(const QProcessEnvironment& env, const QStringList& options = {"--speed", "6"}) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        InGroupOfItsOwn(process_);
        process_.start(QStringLiteral(RUZEVAD_PATH), QStringList{"--verbose"} + options);
    }
    ~Rack() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& Process() { return process_; }
    // The log so far.
    const QString& Log() {
        process_.waitForReadyRead(50);
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return log_;
    }
    bool WaitForLog(const QString& text, int timeoutMs) {
        return WaitFor([&] { return Log().contains(text); }, timeoutMs);
    }
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.hasExpired(timeoutMs) || process_.state() == QProcess::NotRunning) return false;
        }
        return true;
    }

private:
    QProcess process_;
    QString log_;
};

// Whether the rack's log shows a motor line of the slot switched on.
bool MotorOn(const QString& log, int slot) {
    return log.contains(QRegularExpression(QStringLiteral("slot %1: brake \\w+, (cw on|cw off, ccw on)").arg(slot)));
}

const QString kPcioSettings = QStringLiteral(
    "[General]\nUsePCIO=1\npcioPort=1\nSound=0\nAcceptRemote=1\n"
    "[Rotor1]\nName=HF beam\nBitReleaseBreak=2\nBitcw=3\nBitccw=4\nSmooth=0\nBreakTime=3\n"
    "[Rotor2]\nName=VHF yagi\nBitReleaseBreak=5\nBitcw=6\nBitccw=7\nSmooth=0\nBreakTime=3\n");

// RUZEVAD killed while both rotators turn: the program carries on without
// the rack, as when the rack program ends the conversation. Started again,
// the rack gets no command from the program (the conversation is not opened
// again), so its lines stay off; the program closes normally.
TEST_F(OnPrivateBus, RackKilledAndStartedAgainMidTurn) {
    ProgramHarness h(kPcioSettings);
    auto rack = std::make_unique<Rack>(h.Env());
    ASSERT_TRUE(rack->Process().waitForStarted(10000));
    ASSERT_TRUE(rack->WaitForLog("serving", 10000)) << rack->Log().toStdString();
    h.Start();
    ASSERT_TRUE(rack->WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    QThread::msleep(800);
    // Both names hold "HF "; an azimuth of 300 is a long turn from 180.
    ASSERT_TRUE(test::SendMacroNow(h, "1   300HF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(rack->WaitFor([&] { return MotorOn(rack->Log(), 1) && MotorOn(rack->Log(), 2); }, 15000))
        << rack->Log().toStdString();

    rack->Process().kill();
    ASSERT_TRUE(rack->Process().waitForFinished(5000));
    h.WaitFor([] { return false; }, 1000);
    ASSERT_EQ(h.Process().state(), QProcess::Running) << h.Stderr().toStdString();

    rack = std::make_unique<Rack>(h.Env());
    ASSERT_TRUE(rack->WaitForLog("serving", 10000)) << rack->Log().toStdString();
    h.WaitFor([] { return false; }, 2000);
    CloseAndCheck(h, {});
    for (int slot : {1, 2}) EXPECT_FALSE(MotorOn(rack->Log(), slot)) << rack->Log().toStdString();
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

// The last command the rack's log shows for the slot switches every line off.
bool LastCommandOff(const QString& log, int slot) {
    const QRegularExpression line(QStringLiteral("slot %1: brake (\\w+), cw (\\w+), ccw (\\w+)").arg(slot));
    QRegularExpressionMatch last;
    for (auto it = line.globalMatch(log); it.hasNext();) last = it.next();
    return last.hasMatch() && last.captured(1) == "engaged" && last.captured(2) == "off" && last.captured(3) == "off";
}

// RUZEVAD stops answering mid-turn (SIGSTOP), then the program is told to
// close: the stop texts of the close sequence cannot go out while an
// execute is unanswered, so the close sends the all-off texts at its end and
// says that the rack did not confirm them. Once the rack runs again, its
// last command for each slot has every line off. Where the window can be
// read, the box says it too. A second close signal dismisses the box and
// ends the program.
TEST_F(OnPrivateBus, RackHungAtCloseGetsTheAllOffTextAndTheOperatorIsTold) {
    ProgramHarness h(kPcioSettings);
    test::WindowReader window;
    QString why;
    const bool readable = window.Prepare(h, why);
    Rack rack(h.Env());
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    ASSERT_TRUE(rack.WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    QThread::msleep(800);
    ASSERT_TRUE(test::SendMacroNow(h, "1   300HF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(rack.WaitFor([&] { return MotorOn(rack.Log(), 1) && MotorOn(rack.Log(), 2); }, 15000))
        << rack.Log().toStdString();

    Signal(rack.Process(), SIGSTOP);
    Signal(h.Process(), SIGTERM);
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains("not confirmed by the PCIO rack"); }, 20000))
        << h.Stderr().toStdString();
    if (readable) {
        EXPECT_TRUE(window.WaitFor(
            h, [](const auto& o) { return test::ShowsLabel(o, "The stop was not confirmed by the PCIO rack"); }, 10000));
    }
    Signal(rack.Process(), SIGCONT);
    EXPECT_TRUE(rack.WaitFor([&] { return LastCommandOff(rack.Log(), 1) && LastCommandOff(rack.Log(), 2); }, 10000))
        << rack.Log().toStdString();
    Signal(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitCode(), 0);
}

// --- A rotator controller ------------------------------------------------

// rotctld on a loopback port, Hamlib's dummy rotator behind it, with its
// log of every call.
class Rotctld {
public:
    Rotctld() : port_(test::FreePort()) {
        InGroupOfItsOwn(process_);
        process_.start("rotctld", {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(port_), "-vvvvv"});
        started_ = process_.waitForStarted(5000);
    }
    ~Rotctld() {
        if (process_.state() != QProcess::NotRunning) {
            Signal(SIGCONT);
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool Started() const { return started_; }
    void Signal(int signal) { ::zrk::Signal(process_, signal); }
    // A slot of the program driven through it.
    QString Slot(int slot, const QString& name, const QString& conf = {}) const {
        return QStringLiteral("[Rotor%1]\nName=%2\nDrive=hamlib\nHamlibModel=2\nHamlibDevice=127.0.0.1:%3\n"
                              "HamlibConf=%4\n")
            .arg(slot)
            .arg(name)
            .arg(port_)
            .arg(conf);
    }
    const QString& Log() {
        process_.waitForReadyRead(20);
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return log_;
    }
    bool Moved() { return Log().contains("rot_set_position called"); }
    // A stop came after the last move.
    bool StoppedLast() {
        const QString& text = Log();
        return text.indexOf("rot_stop called", text.lastIndexOf("rot_set_position called")) >= 0;
    }

private:
    quint16 port_;
    QProcess process_;
    QString log_;
    bool started_ = false;
};

// rotctld (Hamlib's dummy rotator behind it) stops answering mid-turn, then
// the program is told to close: the stop cannot be delivered, and the
// program says so. Once rotctld runs again, the stop that was kept reaches
// it after the last move. Where the window can be read, the box says it
// too. A second close signal ends the program.
TEST_F(OnPrivateBus, ControllerHungAtCloseIsReportedAndGetsTheStop) {
    Rotctld rotctld;
    if (!rotctld.Started()) GTEST_SKIP() << "needs rotctld (libhamlib-utils)";
    ProgramHarness h("[General]\nPortAccess=simulated\nSound=0\nAcceptRemote=1\n" + rotctld.Slot(1, "HF beam") +
                     "[Rotor2]\nName=N/A\n");
    test::WindowReader window;
    QString why;
    const bool readable = window.Prepare(h, why);
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1   300HF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return rotctld.Moved(); }, 15000)) << h.Stderr().toStdString()
                                                                   << rotctld.Log().toStdString();

    rotctld.Signal(SIGSTOP);
    Signal(h.Process(), SIGTERM);
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains("not confirmed by the rotator controller on 127.0.0.1"); },
                          20000))
        << h.Stderr().toStdString();
    if (readable) {
        EXPECT_TRUE(window.WaitFor(
            h, [](const auto& o) { return test::ShowsLabel(o, "The stop was not confirmed by the rotator controller"); },
            10000));
    }
    rotctld.Signal(SIGCONT);
    EXPECT_TRUE(h.WaitFor([&] { return rotctld.StoppedLast(); }, 15000)) << rotctld.Log().toStdString();
    Signal(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitCode(), 0);
}

// --- Exits that skip the close sequence -----------------------------------

// An X server of the test's own; its display name, empty when Xvfb is
// missing here.
QString StartXvfb(QProcess& xserver) {
    xserver.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!xserver.waitForStarted(10000) || !xserver.waitForReadyRead(10000)) return {};
    const QString number = QString::fromLocal8Bit(xserver.readLine()).trimmed();
    return number.isEmpty() ? QString() : ":" + number;
}

// The X server goes away while both rotators turn: Qt ends the program at
// once, and the way out still switches every line off.
TEST_F(OnPrivateBus, XServerGoneMidTurnLeavesEveryLineOff) {
    QProcess xserver;
    const QString display = StartXvfb(xserver);
    if (display.isEmpty()) GTEST_SKIP() << "needs Xvfb";

    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Env().insert("DISPLAY", display);
    h.Env().insert("QT_QPA_PLATFORM", "xcb");
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1JN35AAHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 15000)) << h.Stderr().toStdString();
    xserver.kill();
    ASSERT_TRUE(xserver.waitForFinished(5000));
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    h.Collect();
    EXPECT_FALSE(Turning(h, 1) || Turning(h, 2)) << h.Stderr().toStdString();
    ExpectEveryLineOff(h, {1, 2});
}

// An abort mid-turn (SIGABRT, as std::abort and an exception nobody caught
// end in) ends the program on the spot, with the card's lines off.
TEST_F(OnPrivateBus, AbortMidTurnLeavesEveryLineOff) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1JN35AAHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 15000)) << h.Stderr().toStdString();
    Signal(h.Process(), SIGABRT);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitStatus(), QProcess::CrashExit);
    h.Collect();
    EXPECT_FALSE(Turning(h, 1) || Turning(h, 2)) << h.Stderr().toStdString();
    ExpectEveryLineOff(h, {1, 2});
}

// The same with one rotator on the PCIO rack and one on a controller: on
// the way out the rack gets the text that switches the slot's lines off and
// the controller a stop, each after the last move.
TEST_F(OnPrivateBus, XServerGoneMidTurnStopsTheRackAndTheController) {
    Rotctld rotctld;
    if (!rotctld.Started()) GTEST_SKIP() << "needs rotctld (libhamlib-utils)";
    QProcess xserver;
    const QString display = StartXvfb(xserver);
    if (display.isEmpty()) GTEST_SKIP() << "needs Xvfb";

    ProgramHarness h("[General]\nUsePCIO=1\npcioPort=1\nSound=0\nAcceptRemote=1\n"
                     "[Rotor1]\nName=HF beam\nBitReleaseBreak=2\nBitcw=3\nBitccw=4\nSmooth=0\nBreakTime=3\n" +
                     rotctld.Slot(2, "HF vertical"));
    h.Env().insert("DISPLAY", display);
    h.Env().insert("QT_QPA_PLATFORM", "xcb");
    Rack rack(h.Env());
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    ASSERT_TRUE(rack.WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    QThread::msleep(800);
    ASSERT_TRUE(test::SendMacroNow(h, "1   300HF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(rack.WaitFor([&] { return MotorOn(rack.Log(), 1); }, 15000)) << rack.Log().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return rotctld.Moved(); }, 15000)) << rotctld.Log().toStdString();
    ASSERT_FALSE(LastCommandOff(rack.Log(), 1));

    xserver.kill();
    ASSERT_TRUE(xserver.waitForFinished(5000));
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    h.Collect();
    EXPECT_TRUE(rack.WaitFor([&] { return LastCommandOff(rack.Log(), 1); }, 5000)) << rack.Log().toStdString();
    EXPECT_TRUE(h.WaitFor([&] { return rotctld.StoppedLast(); }, 5000)) << rotctld.Log().toStdString();
    EXPECT_FALSE(h.Stderr().contains("not confirmed")) << h.Stderr().toStdString();
}

// A close signal while "Unknown Macro" boxes wait in a queue: the close
// sequence runs, no further box opens, and the program ends.
TEST_F(OnPrivateBus, CloseSignalWithMacroBoxesQueuedEndsTheProgram) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1JN35AAHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 15000)) << h.Stderr().toStdString();
    std::vector<std::unique_ptr<QProcess>> waiting;
    for (int n = 0; n < 3; ++n) {
        auto call = std::make_unique<QProcess>();
        call->setProcessEnvironment(h.Env());
        call->start("gdbus", {"call", "--session", "--timeout", "60", "--dest", "org.zrkrotator.zerodida",
                              "--object-path", "/", "--method", "org.zrkrotator.Dde.Execute", "ZEROdidaServer",
                              "not a macro"});
        ASSERT_TRUE(call->waitForStarted(5000));
        waiting.push_back(std::move(call));
    }
    h.WaitFor([] { return false; }, 1000);
    CloseAndCheck(h, {1, 2});
    for (auto& call : waiting) EXPECT_TRUE(call->waitForFinished(10000));
}

// While an "Unknown Macro" box is open, 16 executes wait and the next one
// is answered with an error at once, as is a macro over 64 KiB; the close
// signal answers the waiting ones with an error and ends the program.
TEST_F(OnPrivateBus, WaitingExecutesAndMacroSizeAreBounded) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h)) << h.Stderr().toStdString();
    const auto execute = [&](const QString& data) {
        auto call = std::make_unique<QProcess>();
        call->setProcessEnvironment(h.Env());
        call->start("gdbus", {"call", "--session", "--timeout", "60", "--dest", "org.zrkrotator.zerodida",
                              "--object-path", "/", "--method", "org.zrkrotator.Dde.Execute", "ZEROdidaServer",
                              data});
        EXPECT_TRUE(call->waitForStarted(5000));
        return call;
    };
    const auto box = execute("not a macro");
    h.WaitFor([] { return false; }, 1500);
    ASSERT_FALSE(box->waitForFinished(10)) << "no box is open";

    std::vector<std::unique_ptr<QProcess>> waiting;
    for (int n = 0; n < 17; ++n) waiting.push_back(execute("1JN35AAXYZ"));
    const auto oversized = execute(QString(64 * 1024 + 1, u'1'));
    ASSERT_TRUE(oversized->waitForFinished(10000));
    EXPECT_NE(oversized->exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(oversized->readAllStandardError()).contains("at most"));
    // Exactly one of the seventeen is answered while the box is open.
    const auto answered = [&] {
        int n = 0;
        for (auto& call : waiting) {
            call->waitForFinished(10);
            n += call->state() == QProcess::NotRunning ? 1 : 0;
        }
        return n;
    };
    EXPECT_TRUE(h.WaitFor([&] { return answered() >= 1; }, 15000));
    h.WaitFor([] { return false; }, 1000);
    EXPECT_EQ(answered(), 1);
    for (auto& call : waiting) {
        if (call->state() != QProcess::NotRunning) continue;
        EXPECT_NE(call->exitCode(), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(call->readAllStandardError()).contains("already waiting"));
        call.reset();
    }

    CloseAndCheck(h, {});
    for (auto& call : waiting) {
        if (!call) continue;
        ASSERT_TRUE(call->waitForFinished(10000));
        EXPECT_NE(call->exitCode(), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(call->readAllStandardError()).contains("closing"));
    }
    EXPECT_TRUE(box->waitForFinished(10000));
}

// --- What the window shows ------------------------------------------------

// The rack stops answering (SIGSTOP) while the program runs: within a few
// seconds the heading shows "-" and the slot's hint says why; once the
// rack runs again the heading is back.
TEST(WindowShows, NoHeadingWhileTheRackIsSilent) {
    ProgramHarness h(kPcioSettings);
    test::WindowReader window;
    if (QString why; !window.Prepare(h, why)) GTEST_SKIP() << why.toStdString();
    Rack rack(h.Env());
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    // The conversation is open and the first reading has been fetched.
    ASSERT_TRUE(rack.WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    ASSERT_TRUE(rack.WaitForLog("request ->", 15000)) << rack.Log().toStdString();
    const auto heading = [](const std::vector<test::AccessibleObject>& o) {
        return test::HeadingText(o).value_or(QString());
    };
    ASSERT_TRUE(window.WaitFor(h, [&](const auto& o) { return heading(o).endsWith(QChar(0xB0)); }, 20000))
        << h.Stderr().toStdString();

    Signal(rack.Process(), SIGSTOP);
    QString hint;
    EXPECT_TRUE(window.WaitFor(h,
                               [&](const auto& o) {
                                   hint = test::SlotHint(o, 1);
                                   return heading(o) == "-" && hint.startsWith("No answer from RUZEVAD for ");
                               },
                               15000))
        << hint.toStdString() << "\n"
        << h.Stderr().toStdString() << rack.Log().toStdString();
    Signal(rack.Process(), SIGCONT);
    EXPECT_TRUE(window.WaitFor(
        h, [&](const auto& o) { return heading(o).endsWith(QChar(0xB0)) && test::SlotHint(o, 1).isEmpty(); },
        15000));
    CloseAndCheck(h, {});
}

// The same for a controller: rotctld stopped (SIGSTOP) mid-run. The
// controller's own time-out is long (20 s, as over a slow serial line):
// the heading goes to "-" after a few seconds of silence all the same.
TEST(WindowShows, NoHeadingWhileTheControllerIsSilent) {
    Rotctld rotctld;
    if (!rotctld.Started()) GTEST_SKIP() << "needs rotctld (libhamlib-utils)";
    ProgramHarness h("[General]\nPortAccess=simulated\nSound=0\n" +
                     rotctld.Slot(1, "HF beam", "timeout=20000,retry=0") + "[Rotor2]\nName=N/A\n");
    test::WindowReader window;
    if (QString why; !window.Prepare(h, why)) GTEST_SKIP() << why.toStdString();
    h.Start();
    const auto heading = [](const std::vector<test::AccessibleObject>& o) {
        return test::HeadingText(o).value_or(QString());
    };
    ASSERT_TRUE(window.WaitFor(h, [&](const auto& o) { return heading(o).endsWith(QChar(0xB0)); }, 20000))
        << h.Stderr().toStdString();

    rotctld.Signal(SIGSTOP);
    QString hint;
    EXPECT_TRUE(window.WaitFor(h,
                               [&](const auto& o) {
                                   hint = test::SlotHint(o, 1);
                                   return heading(o) == "-" && hint.startsWith("No answer from 127.0.0.1:");
                               },
                               10000))
        << hint.toStdString();
    rotctld.Signal(SIGCONT);
    EXPECT_TRUE(window.WaitFor(
        h, [&](const auto& o) { return heading(o).endsWith(QChar(0xB0)) && test::SlotHint(o, 1).isEmpty(); },
        20000));
    CloseAndCheck(h, {});
}

// An "Unknown Macro" box quotes what another program sent as it is: markup
// in it draws no headline, picture or link.
TEST(WindowShows, AnUnknownMacroBoxAsPlainText) {
    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    test::WindowReader window;
    if (QString why; !window.Prepare(h, why)) GTEST_SKIP() << why.toStdString();
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h)) << h.Stderr().toStdString();
    const QString markup = QStringLiteral("<h1>Alarm</h1><img src=\"/etc/x.png\"><a href=\"file:///etc/passwd\">x</a>");
    QProcess call;
    call.setProcessEnvironment(h.Env());
    call.start("gdbus", {"call", "--session", "--timeout", "60", "--dest", "org.zrkrotator.zerodida", "--object-path",
                         "/", "--method", "org.zrkrotator.Dde.Execute", "ZEROdidaServer", markup});
    ASSERT_TRUE(call.waitForStarted(5000));
    QString shown;
    EXPECT_TRUE(window.WaitFor(h,
                               [&](const auto& objects) {
                                   for (const auto& o : objects)
                                       if (o.role == "label" && o.name.contains("Unknown Macro")) shown = o.name;
                                   return !shown.isEmpty();
                               },
                               15000))
        << h.Stderr().toStdString();
    EXPECT_EQ(shown.toStdString(), ("Unknown Macro " + markup).toStdString());
    CloseAndCheck(h, {});
    EXPECT_TRUE(call.waitForFinished(10000));
}

// The stand-in serving the rack: the program says that the rack is simulated.
TEST_F(OnPrivateBus, StandInRackIsShownAsSimulated) {
    ProgramHarness h(kPcioSettings);
    Rack rack(h.Env());
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains("SIMULATED RACK"); }, 15000)) << h.Stderr().toStdString();
    CloseAndCheck(h, {});
}

// --- The session bus ----------------------------------------------------

// The session bus goes away while both rotators turn, steered by a macro:
// the program runs on without remote control, its turns go on, and a close
// signal still ends it in order.
TEST(SessionBus, GoesAwayMidTurn) {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    ProgramHarness h(DemoSettings("AcceptRemote=1"));
    h.Env().insert("DBUS_SESSION_BUS_ADDRESS", address);
    h.Start();
    ASSERT_TRUE(SendMacro(h, "1   300HF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 15000)) << h.Stderr().toStdString();
    const double before = ForSlot(h.Trace(), 1).back().position;

    daemon.kill();
    ASSERT_TRUE(daemon.waitForFinished(5000));
    h.WaitFor([] { return false; }, 2500);
    ASSERT_EQ(h.Process().state(), QProcess::Running) << h.Stderr().toStdString();
    // The card's trace shows line changes only; the position of the next
    // one tells that the turn went on.
    CloseAndCheck(h, {1, 2});
    EXPECT_GT(std::abs(ForSlot(h.Trace(), 1).back().position - before), 5) << h.Stderr().toStdString();
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

// --- Network clients ----------------------------------------------------

// A port p with p + 2 free as well: slots 1 and 2 listen there.
quint16 FreePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        QTcpServer second;
        if (!first.listen(QHostAddress::LocalHost, 0)) continue;
        const quint16 port = first.serverPort();
        if (port < 65533 && second.listen(QHostAddress::LocalHost, port + 2)) return port;
    }
    return 0;
}

bool Send(QTcpSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    return socket.waitForBytesWritten(5000);
}

// Clients connect, send a command and part of the next line, and go: some
// close, some reset the connection, one in the middle of a line of the
// longest length. The server answers the next client as before, and the
// turns they started stop when a client says so.
TEST(NetworkClients, VanishMidLine) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(DemoSettings(QStringLiteral("NetworkControl=1\nNetworkPort=%1").arg(port)));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h));

    for (int n = 0; n < 20; ++n) {
        QTcpSocket client;
        const quint16 slotPort = n % 2 ? port + 2 : port;
        client.connectToHost(QHostAddress::LocalHost, slotPort);
        ASSERT_TRUE(client.waitForConnected(5000)) << n;
        if (n == 0 || n == 1) {
            ASSERT_TRUE(Send(client, "P 300 0\n"));
            ASSERT_TRUE(client.waitForReadyRead(5000));
            EXPECT_EQ(client.readAll(), "RPRT 0\n");
        }
        ASSERT_TRUE(Send(client, n % 5 == 4 ? QByteArray(1000, 'p') : QByteArray("P 12")));
        if (n % 3 == 0) {
            client.abort();  // a reset, as from a client that crashed
        } else {
            client.disconnectFromHost();
            client.waitForDisconnected(1000);
        }
    }
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 10000)) << h.Stderr().toStdString();
    ASSERT_EQ(h.Process().state(), QProcess::Running) << h.Stderr().toStdString();

    for (quint16 slotPort : {port, quint16(port + 2)}) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, slotPort);
        ASSERT_TRUE(client.waitForConnected(5000));
        ASSERT_TRUE(Send(client, "p\nS\n"));
        QByteArray reply;
        while (reply.count('\n') < 3 && client.waitForReadyRead(5000)) reply += client.readAll();
        EXPECT_TRUE(reply.endsWith("RPRT 0\n")) << reply.toStdString();
        EXPECT_EQ(reply.count('\n'), 3) << reply.toStdString();
    }
    EXPECT_TRUE(h.WaitFor([&] { return AtRest(h, 1) && AtRest(h, 2); }, 10000)) << h.Stderr().toStdString();
    CloseAndCheck(h, {1, 2});
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

// --- Motors at the ends and in reversals ------------------------------

// One command line to a slot's network port and its reply.
QByteArray AskSlot(quint16 slotPort, const QByteArray& line) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, slotPort);
    if (!client.waitForConnected(5000) || !Send(client, line + "\n")) return {};
    QByteArray reply;
    while (!reply.endsWith('\n') && client.waitForReadyRead(5000)) reply += client.readAll();
    return reply;
}

// Two 90 degree rotators with smoothed readings sent to the ends of their
// scales, with the stall watch off, so that only the arrival can end the
// turns before their long time-out: the smoothed reading stays short of the
// last entry (254.5 goes to the even 254), and the other's would have to go
// one step below MinInput 2 to arrive (it stays at 2). Both come to rest at
// their stops.
TEST(MotorGuard, TurnsToTheEndsArriveThere) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nPortAccess=simulated\nSound=0\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=Smoothed\nRotationRange=90\nSmooth=1\nBreakTime=2\nMaxTurnTime=2000\nStallTime=0\n"
        "[Rotor2]\nName=Limited\nRotationRange=90\nSmooth=5\nMinInput=2\nBreakTime=2\nMaxTurnTime=2000\n"
        "StallTime=0\n")
                         .arg(port));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h));
    EXPECT_EQ(AskSlot(port, "M CW 0"), "RPRT 0\n");
    EXPECT_EQ(AskSlot(port + 2, "M CCW 0"), "RPRT 0\n");
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1) && Turning(h, 2); }, 10000)) << h.Stderr().toStdString();
    // 54 and 45 degrees at 6 degrees a second; the time-out would come after 220 s.
    ASSERT_TRUE(h.WaitFor([&] { return AtRest(h, 1) && AtRest(h, 2); }, 40000)) << h.Stderr().toStdString();
    EXPECT_GE(ForSlot(h.Trace(), 1).back().position, 89.0);
    EXPECT_LE(ForSlot(h.Trace(), 2).back().position, 1.0);
    CloseAndCheck(h, {1, 2});
}

// A client that sends the rotator back the other way mid-turn: with
// ReverseDelay the running motor goes off and the brake stays released
// before the other motor comes on; never both at once.
TEST(MotorGuard, AReversalPausesWithTheMotorOff) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nPortAccess=simulated\nSound=0\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=Beam\nRotationRange=90\nBreakTime=2\nReverseDelay=5\n")
                         .arg(port));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h));
    EXPECT_EQ(AskSlot(port, "P 80 0"), "RPRT 0\n");
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1); }, 10000)) << h.Stderr().toStdString();
    EXPECT_EQ(AskSlot(port, "P 5 0"), "RPRT 0\n");
    ASSERT_TRUE(h.WaitFor([&] { return !ForSlot(h.Trace(), 1).empty() && ForSlot(h.Trace(), 1).back().left; },
                          10000))
        << h.Stderr().toStdString();
    const auto trace = ForSlot(h.Trace(), 1);
    bool paused = false;
    for (size_t i = 1; i < trace.size(); ++i) {
        EXPECT_FALSE(trace[i].left && trace[i].right) << h.Stderr().toStdString();
        if (trace[i - 1].right && !trace[i].right && !trace[i].left && trace[i].brakeReleased) paused = true;
        if (trace[i - 1].right && trace[i].left) ADD_FAILURE() << "right to left at once\n" << h.Stderr().toStdString();
    }
    EXPECT_TRUE(paused) << h.Stderr().toStdString();
    CloseAndCheck(h, {1});
}

// A hand-edited BreakTime of -1 reads as 0: the brake is released, the motor
// turns, and the brake engages again after the turn.
TEST(MotorGuard, ANegativeBreakTimeReadsAsZero) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nPortAccess=simulated\nSound=0\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=Beam\nRotationRange=90\nBreakTime=-1\n")
                         .arg(port));
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h));
    EXPECT_EQ(AskSlot(port, "P 60 0"), "RPRT 0\n");
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1); }, 10000)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return AtRest(h, 1); }, 20000)) << h.Stderr().toStdString();
    CloseAndCheck(h, {1});
}

// One command line to a slot's network port, once the program listens there.
QByteArray AskSlotWhenListening(quint16 slotPort, const QByteArray& line) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, slotPort);
        if (probe.waitForConnected(1000)) {
            probe.disconnectFromHost();
            return AskSlot(slotPort, line);
        }
        QThread::msleep(100);
    }
    return {};
}

// The rack's log lines for a slot's lines, in order, from `from` on.
QStringList RackLines(const QString& log, int slot, qsizetype from = 0) {
    QStringList lines;
    const QRegularExpression re(QStringLiteral("slot %1: brake \\w+, cw \\w+, ccw \\w+").arg(slot));
    for (auto it = re.globalMatch(log, from); it.hasNext();) lines << it.next().captured(0);
    return lines;
}

// A jammed rotator (the rack's barely turns: a step of its reading takes
// minutes): its motor stops once the reading has stood still for StallTime,
// long before the time-out; a client that retries the move the same way is
// refused, and the way back is open.
TEST_F(OnPrivateBus, AStalledMotorStopsAndRefusesThatWay) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nUsePCIO=1\npcioPort=1\nSound=0\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=Jammed\nBitReleaseBreak=2\nBitcw=3\nBitccw=4\nSmooth=0\nBreakTime=3\nMaxTurnTime=2000\n"
        "StallTime=10\n")
                         .arg(port));
    Rack rack(h.Env(), {"--speed", "0.01"});
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    ASSERT_TRUE(rack.WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    ASSERT_TRUE(rack.WaitForLog("slot 1: brake engaged", 15000)) << rack.Log().toStdString();
    QThread::msleep(500);
    ASSERT_EQ(AskSlotWhenListening(port, "P 300 0"), "RPRT 0\n") << h.Stderr().toStdString();
    const QString on = QStringLiteral("slot 1: brake released, cw off, ccw on");
    const QString off = QStringLiteral("slot 1: brake released, cw off, ccw off");
    ASSERT_TRUE(rack.WaitForLog(on, 10000)) << rack.Log().toStdString();
    const qsizetype motorOn = rack.Log().indexOf(on);
    // 10 ticks of a still reading; the time-out would come after 220 s.
    ASSERT_TRUE(rack.WaitFor([&] { return RackLines(rack.Log(), 1, motorOn).contains(off); }, 10000))
        << rack.Log().toStdString();
    ASSERT_TRUE(rack.WaitForLog(QStringLiteral("slot 1: brake engaged, cw off, ccw off"), 10000))
        << rack.Log().toStdString();

    EXPECT_EQ(AskSlot(port, "P 300 0"), "RPRT -9\n");
    EXPECT_EQ(AskSlot(port, "M CW 50"), "RPRT -9\n");
    QThread::msleep(1000);
    EXPECT_FALSE(RackLines(rack.Log(), 1, rack.Log().lastIndexOf(off)).contains(on)) << rack.Log().toStdString();
    EXPECT_EQ(AskSlot(port, "P 60 0"), "RPRT 0\n");
    ASSERT_TRUE(rack.WaitForLog(QStringLiteral("slot 1: brake released, cw on, ccw off"), 10000))
        << rack.Log().toStdString();
    EXPECT_EQ(AskSlot(port, "S"), "RPRT 0\n");
    ASSERT_TRUE(rack.WaitFor(
        [&] { return RackLines(rack.Log(), 1, motorOn).endsWith("slot 1: brake engaged, cw off, ccw off"); }, 10000))
        << rack.Log().toStdString();
    CloseAndCheck(h, {});
    const QStringList last = RackLines(rack.Log(), 1);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.back(), "slot 1: brake engaged, cw off, ccw off");
}

// A move sent before the rack has sent a slot's first reading is refused
// as for a slot not yet served, by the network and by the bus: from reading
// 0 it would turn the wrong way.
// Once the reading is there the same move turns the right way.
TEST_F(OnPrivateBus, AMoveBeforeTheFirstReadingIsRefused) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nUsePCIO=1\npcioPort=1\nSound=0\nAcceptRemote=1\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=HF beam\nBitReleaseBreak=2\nBitcw=3\nBitccw=4\nSmooth=0\nBreakTime=3\n"
        "[Rotor2]\nName=VHF yagi\nBitReleaseBreak=5\nBitcw=6\nBitccw=7\nSmooth=0\nBreakTime=3\n")
                         .arg(port));
    // Readings for input 1 at the start and after 5 s, for input 2 after 10 s
    // and every 10 s from then on. The program misses a notice that comes
    // while one of its executes is unanswered, which on a loaded machine
    // happens often enough that one notice is not to be relied on.
    Rack rack(h.Env(), {"--speed", "6", "--period", "5000"});
    ASSERT_TRUE(rack.WaitForLog("serving", 10000)) << rack.Log().toStdString();
    h.Start();
    ASSERT_TRUE(rack.WaitForLog("advise from", 15000)) << h.Stderr().toStdString();
    EXPECT_EQ(AskSlotWhenListening(port + 2, "P 60 0"), "RPRT -11\n") << rack.Log().toStdString();
    // A macro for the slot is answered with an error.
    EXPECT_FALSE(RunCommand("gdbus",
                            {"call", "--session", "--dest", "org.zrkrotator.zerodida", "--object-path", "/",
                             "--method", "org.zrkrotator.Dde.Execute", "ZEROdidaServer", "1    60VHF"},
                            h.Env()));
    ASSERT_TRUE(rack.WaitForLog(QStringLiteral("request -> \"001002"), 45000)) << rack.Log().toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(AskSlot(port + 2, "P 60 0"), "RPRT 0\n");
    ASSERT_TRUE(rack.WaitForLog(QStringLiteral("slot 2: brake released, cw on, ccw off"), 10000))
        << rack.Log().toStdString();
    EXPECT_FALSE(rack.Log().contains("slot 2: brake released, cw off, ccw on")) << rack.Log().toStdString();
    CloseAndCheck(h, {});
    const QStringList last = RackLines(rack.Log(), 2);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.back(), "slot 2: brake engaged, cw off, ccw off");
}

// The program stands still (SIGSTOP, as a frozen main thread would) in the
// middle of a turn for longer than the turn's time-out: the first ticks
// after it stop the motor, as the clock tells, rather than running on for
// the ticks the time-out had left.
TEST(MotorGuard, TheTimeOutHoldsAcrossAStandStill) {
    const quint16 port = FreePortPair();
    ASSERT_NE(port, 0);
    ProgramHarness h(QStringLiteral(
        "[General]\nPortAccess=simulated\nSound=0\nNetworkControl=1\nNetworkPort=%1\n"
        "[Rotor1]\nName=Beam\nSmooth=0\nBreakTime=2\nMaxTurnTime=100\nStallTime=0\n")
                         .arg(port));
    InGroupOfItsOwn(h.Process());
    h.Start();
    ASSERT_TRUE(test::WaitUntilServing(h));
    // From 144 to 350 degrees at 6 degrees a second: 34 s; the time-out
    // comes after 102 ticks, 11 s.
    EXPECT_EQ(AskSlot(port, "P 350 0"), "RPRT 0\n");
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h, 1); }, 10000)) << h.Stderr().toStdString();
    const auto pid = static_cast<pid_t>(h.Process().processId());
    ::kill(pid, SIGSTOP);
    QThread::msleep(12000);
    ::kill(pid, SIGCONT);
    // Without the clock the turn would run on for about 10 s.
    EXPECT_TRUE(h.WaitFor([&] { return !Turning(h, 1); }, 3000)) << h.Stderr().toStdString();
    CloseAndCheck(h, {1});
}

// --- The call-sign library ----------------------------------------------

std::string LibraryWith(const std::string& call, const std::string& locator) {
    LibraryBuilder builder;
    EXPECT_TRUE(builder.Add("DL1XY", "JO62QM"));
    EXPECT_TRUE(builder.Add(call, locator));
    EXPECT_TRUE(builder.Add("W1AW", "FN31PR"));
    return builder.LibraryBytes();
}

bool NearBearing(ProgramHarness& h, int slot, int bearing) {
    const auto t = ForSlot(h.Trace(), slot);
    return AtRest(h, slot) && std::abs(t.back().position - bearing) <= 3 + 360.0 / 255;
}

// ZRK.LIB is opened for every lookup: replaced, the next lookup finds the
// new locator; cut short of a record, the call is not found and nothing
// moves; turned into a directory, the lookup fails with a message box,
// nothing moves, and a close signal still ends the program in order.
TEST_F(OnPrivateBus, LibraryChangesBetweenLookups) {
    ProgramHarness h(DemoSettings("AcceptRemote=1\nUseLibrary=1"));
    const std::string library = (std::filesystem::path(h.Dir().toStdString()) / kLibraryFileName).string();
    WriteLibraryFile(library, LibraryWith("DL1ABC", "JN35AA"));
    h.Start();
    const int first = LocatorBearing("JN35AA", "JO11SL");
    ASSERT_TRUE(SendMacro(h, "1DL1ABCHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return NearBearing(h, 1, first) && NearBearing(h, 2, first); }, 20000))
        << h.Stderr().toStdString();

    // Replaced, the way zrklib writes it.
    const int second = LocatorBearing("JN13AA", "JO11SL");
    ASSERT_GT(std::abs(second - first), 15);
    WriteLibraryFile(library, LibraryWith("DL1ABC", "JN13AA"));
    ASSERT_TRUE(SendMacro(h, "1DL1ABCHF ")) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return NearBearing(h, 1, second) && NearBearing(h, 2, second); }, 20000))
        << h.Stderr().toStdString();

    // Cut short of its first record.
    std::filesystem::resize_file(library, kLibraryRecordSize - 1);
    const size_t linesBefore = h.Trace().size();
    ASSERT_TRUE(SendMacro(h, "1W1AW  HF ")) << h.Stderr().toStdString();
    h.WaitFor([] { return false; }, 1500);
    EXPECT_EQ(h.Trace().size(), linesBefore) << "nothing moves for a call that is not found";

    // A directory in its place: the error box waits for the operator, and
    // the macro's answer with it.
    std::filesystem::remove(library);
    std::filesystem::create_directory(library);
    QProcess waiting;
    waiting.setProcessEnvironment(h.Env());
    waiting.start("gdbus", {"call", "--session", "--timeout", "30", "--dest", "org.zrkrotator.zerodida",
                            "--object-path", "/", "--method", "org.zrkrotator.Dde.Execute", "ZEROdidaServer",
                            "1DL1ABCHF "});
    ASSERT_TRUE(waiting.waitForStarted(5000));
    h.WaitFor([] { return false; }, 1500);
    EXPECT_EQ(waiting.state(), QProcess::Running) << "the answer waits for the box";
    EXPECT_EQ(h.Trace().size(), linesBefore) << "nothing moves when the library cannot be read";
    CloseAndCheck(h, {1, 2});
    EXPECT_TRUE(waiting.waitForFinished(10000));
    EXPECT_EQ(h.SettingsText(), h.OriginalSettings());
}

// --- Writing the settings -----------------------------------------------

enum class WriteFault { DiskFull, ReadOnly, FolderMissing };

class MakeNewDefault : public ::testing::TestWithParam<WriteFault> {};

// Under Xvfb, as the operator does it: a rotator turns, Edit > My Locator,
// a new locator with "Make New Default". The settings file lives on a small
// file system of the test's own (the file beside the program is a link to
// it); the write fails, the program says "Unable to write to" and runs on,
// and the file is as it was.
TEST_P(MakeNewDefault, FailsWithAMessageAndKeepsTheFile) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    test::ScratchMount disk(256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(disk.Error()) << ")";
    const QString settings = DemoSettings();
    ProgramHarness h(settings);
    const std::filesystem::path folder = disk.File("conf");
    std::filesystem::create_directory(folder);
    const std::string real = (folder / "zerodida.Ini").string();
    std::filesystem::copy_file(h.SettingsPath().toStdString(), real);
    std::filesystem::remove(h.SettingsPath().toStdString());
    std::filesystem::create_symlink(real, h.SettingsPath().toStdString());

    const auto xdotool = [&](const QStringList& args) { return RunCommand("xdotool", args, h.Env()); };
    const auto windowsNamed = [&](const QString& title) {
        const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        return found && !found->isEmpty() ? found->split('\n') : QStringList();
    };
    const auto waitUntil = [&](const std::function<bool()>& condition) {
        return h.WaitFor(condition, 15000);
    };

    h.Start();
    QString mainWindow;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList windows = windowsNamed("ZRK Rotator");
        if (!windows.isEmpty()) mainWindow = windows.front();
        return !mainWindow.isEmpty();
    })) << h.Stderr().toStdString();
    ASSERT_TRUE(test::WaitUntilServing(h));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", mainWindow}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "300"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return Turning(h, 1); })) << h.Stderr().toStdString();

    // The fault comes while the program runs (without the file at start it
    // would have no settings at all).
    switch (GetParam()) {
    case WriteFault::DiskFull: ASSERT_TRUE(disk.Fill()); break;
    case WriteFault::ReadOnly: ASSERT_TRUE(disk.SetReadOnly(true)); break;
    case WriteFault::FolderMissing: std::filesystem::rename(folder, disk.File("away")); break;
    }

    const QString pid = QString::number(h.Process().processId());
    const auto windowsOfProgram = [&] {
        const auto found = xdotool({"search", "--onlyvisible", "--pid", pid});
        return found ? found->split('\n').size() : 0;
    };
    const auto withoutMenu = windowsOfProgram();
    ASSERT_TRUE(xdotool({"key", "alt+e"}));
    ASSERT_TRUE(waitUntil([&] { return windowsOfProgram() > withoutMenu; })) << "no Edit menu";
    ASSERT_TRUE(xdotool({"key", "m"}));
    QString dialog;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList windows = windowsNamed("New Locator");
        if (!windows.isEmpty()) dialog = windows.front();
        return !dialog.isEmpty();
    })) << "the New Locator dialog did not open";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", dialog}));
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "jn58td"}));
    ASSERT_TRUE(xdotool({"key", "Tab", "space", "Return"}));
    // The message about the failed write, titled like the main window.
    ASSERT_TRUE(waitUntil([&] { return windowsNamed("ZRK Rotator").size() == 2; }))
        << "no message about the failed write\n" << h.Stderr().toStdString();
    const auto box = xdotool({"getwindowfocus"});
    ASSERT_TRUE(box && *box != mainWindow);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return windowsNamed("ZRK Rotator").size() == 1; })) << "the message stayed";

    CloseAndCheck(h, {1, 2});
    const std::filesystem::path kept = GetParam() == WriteFault::FolderMissing ? disk.File("away/zerodida.Ini") : real;
    QFile file(QString::fromStdString(kept.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), settings);
    EXPECT_TRUE(test::TemporariesBeside(kept).empty());
    EXPECT_FALSE(std::filesystem::exists(folder) && GetParam() == WriteFault::FolderMissing)
        << "the missing folder is not made again";
    if (GetParam() == WriteFault::ReadOnly) {
        EXPECT_TRUE(disk.SetReadOnly(false));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MakeNewDefault,
                         ::testing::Values(WriteFault::DiskFull, WriteFault::ReadOnly, WriteFault::FolderMissing),
                         [](const auto& param) {
                             switch (param.param) {
                             case WriteFault::DiskFull: return "DiskFull";
                             case WriteFault::ReadOnly: return "ReadOnly";
                             case WriteFault::FolderMissing: return "FolderMissing";
                             }
                             return "";
                         });

}  // namespace
}  // namespace zrk
