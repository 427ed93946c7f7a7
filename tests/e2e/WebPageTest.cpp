// SPDX-License-Identifier: GPL-3.0-or-later
// The web page of the real program on the simulated card, in headless
// Chromium driven by web_browser.py: the password set by
// --set-web-password, the login (WebLogin=always), a turn by the entry and
// one by a preset's button and one by pressing the dial, STOP and Escape, two
// pages that see each other's commands, and a preset added in the program's
// window (on an X server of the test's own, by xdotool, as an operator would)
// that reaches both open pages; the simulated card's trace shows that the
// rotor ran and stopped. And a page of a site whose DNS name points at this
// computer, which gets nothing.
#include <QScopeGuard>
#include <QTcpSocket>

#include <optional>

#include "e2e/ProgramHarness.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ForSlot;
using test::FreePort;
using test::ProgramHarness;
using test::WaitUntilServing;

// Runs `zerodida --set-web-password` beside the harness's program with
// `input` on its standard input; its exit code.
int SetPassword(ProgramHarness& h, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(h.Env());
    p.setWorkingDirectory(h.Dir());
    p.start(h.Dir() + "/zerodida", {"--set-web-password"});
    if (!p.waitForStarted(10000)) return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs web_browser.py with `args` and the screenshot folder (ZRK_WEB_SHOTS,
// or a scratch folder) beside the harness's program, which keeps running
// meanwhile; at most `tenths` tenths of a second.
struct BrowserRun {
    bool finished = false;
    int exitCode = -1;
    QString said;
};
BrowserRun RunBrowser(ProgramHarness& h, QStringList args, int tenths) {
    QString shots = qEnvironmentVariable("ZRK_WEB_SHOTS");
    QTemporaryDir scratch;
    if (shots.isEmpty()) shots = scratch.path();
    args.prepend(QStringLiteral(WEB_BROWSER_PATH));
    args.append(shots);
    QProcess browser;
    browser.setProcessEnvironment(h.Env());
    browser.start(QStringLiteral(PYTHON3_PATH), args);
    BrowserRun run;
    if (!browser.waitForStarted(10000)) return run;
    for (int i = 0; i < tenths && !run.finished; ++i) {
        run.finished = browser.waitForFinished(100);
        h.WaitFor([] { return false; }, 100);
    }
    if (!run.finished) browser.kill();
    browser.waitForFinished(5000);
    run.exitCode = browser.exitCode();
    run.said = QString::fromLocal8Bit(browser.readAllStandardOutput() + browser.readAllStandardError());
    return run;
}

// An xdotool command on `display`; its output, nothing when it failed.
std::optional<QString> XDoTool(const QString& display, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    return test::RunCommand("xdotool", args, env);
}

// Adds the preset "Beacon <b>&" (270) by Presets > Edit presets... in the
// program's window, by the keyboard; a reason when it could not.
QString AddPresetInTheWindow(ProgramHarness& h, const QString& display) {
    const QString pid = QString::number(h.Process().processId());
    const auto windows = [&] {
        const auto found = XDoTool(display, {"search", "--onlyvisible", "--pid", pid});
        return found && !found->isEmpty() ? found->split('\n') : QStringList();
    };
    const auto named = [&](const QString& title) {
        const auto found = XDoTool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"});
        return found && !found->isEmpty() ? found->split('\n') : QStringList();
    };
    const QStringList before = windows();
    if (before.size() != 1) return "the program shows " + QString::number(before.size()) + " windows";
    if (!XDoTool(display, {"windowfocus", "--sync", before.front()}) || !XDoTool(display, {"key", "alt+p"}))
        return "no key to the window";
    if (!h.WaitFor([&] { return windows().size() > 1; }, 10000)) return "no Presets menu";
    if (!XDoTool(display, {"key", "e"})) return "no key to the menu";
    QString dialog;
    if (!h.WaitFor([&] {
            const QStringList found = named("Presets");
            if (!found.isEmpty()) dialog = found.front();
            return !dialog.isEmpty();
        }, 10000))
        return "the Edit presets dialog did not open";
    const QList<QStringList> steps = {{"windowfocus", "--sync", dialog},
                                      {"key", "alt+n", "ctrl+a"},
                                      {"type", "--delay", "20", "Beacon <b>&"},
                                      {"key", "alt+t", "ctrl+a"},
                                      {"type", "--delay", "20", "270"},
                                      {"key", "alt+a"},
                                      {"key", "alt+s"}};
    for (const QStringList& step : steps)
        if (!XDoTool(display, step)) return "xdotool " + step.join(' ') + " failed";
    if (!h.WaitFor([&] { return named("Presets").isEmpty(); }, 10000)) return "the dialog stayed open";
    return {};
}

TEST(WebPage, BrowserLogsInTurnsAndStopsTheRotor) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("WebControl=1\nWebLogin=always\nWebPort=%1").arg(port)) +
                     QStringLiteral("[Presets]\nPreset1=Vienna,JN88EF\n"));
    // The window on an X server of the test's own, for the keyboard.
    QProcess xserver;
    xserver.setStandardErrorFile(QProcess::nullDevice());
    xserver.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    ASSERT_TRUE(xserver.waitForStarted(10000) && xserver.waitForReadyRead(10000)) << "needs Xvfb";
    const QString display = ":" + QString::fromLocal8Bit(xserver.readLine()).trimmed();
    h.Env().insert("DISPLAY", display);
    h.Env().insert("QT_QPA_PLATFORM", "xcb");
    const auto endXServer = qScopeGuard([&] {
        h.Process().kill();
        h.Process().waitForFinished(5000);
        xserver.kill();
        xserver.waitForFinished(5000);
    });
    ASSERT_EQ(SetPassword(h, "right horse\n"), 0);
    const QString settings = h.SettingsText();
    EXPECT_TRUE(settings.contains("WebPassword=pbkdf2-sha256$")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("right horse")) << "never in clear";
    EXPECT_NE(SetPassword(h, ""), 0) << "no password, nothing changed";
    EXPECT_EQ(h.SettingsText(), settings);
    {
        // Standard input closed: said at once, not waited for.
        QProcess closedInput;
        closedInput.setProcessEnvironment(h.Env());
        closedInput.setWorkingDirectory(h.Dir());
        closedInput.start("/bin/sh", {"-c", "exec ./zerodida --set-web-password <&-"});
        ASSERT_TRUE(closedInput.waitForFinished(20000)) << "waits for a standard input it was not given";
        EXPECT_EQ(closedInput.exitCode(), 1);
        EXPECT_EQ(h.SettingsText(), settings);
    }

    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("web page is served"); }, 10000))
        << h.Stderr().toStdString();

    QString shots = qEnvironmentVariable("ZRK_WEB_SHOTS");
    QTemporaryDir scratch;
    if (shots.isEmpty()) shots = scratch.path();
    QProcess browser;
    browser.setProcessEnvironment(h.Env());
    browser.start(QStringLiteral(PYTHON3_PATH),
                  {QStringLiteral(WEB_BROWSER_PATH), QStringLiteral("http://127.0.0.1:%1/").arg(port), "right horse",
                   shots});
    ASSERT_TRUE(browser.waitForStarted(10000));
    // The program's output is read on the way, so that its trace never fills
    // the pipe; the browser says when the presets are to change.
    bool finished = false;
    QString said, changed;
    bool asked = false;
    for (int i = 0; i < 900 && !finished; ++i) {
        finished = browser.waitForFinished(100);
        said += QString::fromLocal8Bit(browser.readAllStandardOutput());
        if (!asked && said.contains("change presets")) {
            asked = true;
            changed = AddPresetInTheWindow(h, display);
            if (!changed.isEmpty()) break;
        }
        h.WaitFor([] { return false; }, 100);
    }
    if (!finished) browser.kill();
    browser.waitForFinished(5000);
    said += QString::fromLocal8Bit(browser.readAllStandardOutput() + browser.readAllStandardError());
    ASSERT_TRUE(changed.isEmpty()) << changed.toStdString() << "\n" << said.toStdString();
    ASSERT_TRUE(finished) << said.toStdString();
    EXPECT_EQ(browser.exitCode(), 0) << said.toStdString() << h.Stderr().toStdString();
    EXPECT_TRUE(h.SettingsText().contains("Preset2=Beacon <b>&,270")) << h.SettingsText().toStdString();

    // The rotor ran and is off again.
    const auto trace = ForSlot(h.Trace(), 1);
    ASSERT_FALSE(trace.empty());
    bool ran = false;
    for (const auto& line : trace) ran = ran || line.left || line.right;
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.WaitFor([&] {
        const auto t = ForSlot(h.Trace(), 1);
        return !t.back().left && !t.back().right;
    }, 10000));
}

// What a person sees, on a program with a third slot that turns the other
// slots' elevation: a wrong password and a try inside the wait are told on
// the form with the wait counted down, by its script and without it, never
// as JSON; the elevation slot is a quarter dial without presets and the
// azimuth slots show its elevation; STOP stays in view on a phone; and
// screenshots at desktop and phone width at three densities (ZRK_WEB_SHOTS).
TEST(WebPage, ThePageTellsWhyALoginWaitsDrawsTheElevationAndKeepsStopInView) {
    const quint16 port = FreePort();
    ProgramHarness h(
        DemoSettings(QStringLiteral("WebControl=1\nWebLogin=always\nWebPort=%1\nNetworkElevationRotor=3").arg(port)) +
        QStringLiteral("[Rotor3]\nName=Elevation\nRotationRange=90\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n"
                       "[Presets]\nPreset1=Vienna,JN88EF\n"));
    ASSERT_EQ(SetPassword(h, "right horse\n"), 0);
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("web page is served"); }, 10000))
        << h.Stderr().toStdString();
    const BrowserRun run =
        RunBrowser(h, {"looks", QStringLiteral("http://127.0.0.1:%1/").arg(port), "right horse"}, 1200);
    ASSERT_TRUE(run.finished) << run.said.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.said.toStdString() << h.Stderr().toStdString();
    // The elevation slot ran and is off again.
    const auto trace = ForSlot(h.Trace(), 3);
    bool ran = false;
    for (const auto& line : trace) ran = ran || line.left || line.right;
    EXPECT_TRUE(ran);
}

// Without a login (loopback), a site whose DNS name its owner pointed at
// this computer (DNS rebinding; here Chromium is told that attacker.example
// is 127.0.0.1) has, for the browser, the page's own origin: its page gets
// neither the page nor a move nor the live updates, and is told to open the
// page by the program's own address, where it works. The rotor never ran.
TEST(WebPage, ASiteNamedLikeThisComputerGetsNoPageAndTurnsNothing) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("WebControl=1\nWebPort=%1").arg(port)));
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("web page is served"); }, 10000))
        << h.Stderr().toStdString();
    const BrowserRun run = RunBrowser(h, {"rebinding", QString::number(port)}, 900);
    ASSERT_TRUE(run.finished) << run.said.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.said.toStdString() << h.Stderr().toStdString();
    for (const auto& line : ForSlot(h.Trace(), 1)) ASSERT_FALSE(line.left || line.right) << "the rotor ran";
}

TEST(WebPage, NotServedWhereALoginIsNeededAndNoPasswordIsSet) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("WebControl=1\nWebLogin=always\nWebPort=%1").arg(port)));
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains("--set-web-password"); }, 10000))
        << h.Stderr().toStdString();
    EXPECT_FALSE(h.Stderr().contains("web page is served"));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000)) << "nothing listens";
}

}  // namespace
}  // namespace zrk
