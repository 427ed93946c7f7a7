// SPDX-License-Identifier: GPL-3.0-or-later
// The web page of the real program on the simulated card, in headless
// Chromium driven by web_browser.py: the password set by
// --set-web-password, the login (WebLogin=always), a turn by the entry and
// one by pressing the dial, STOP and Escape, two pages that see each other's
// commands; the simulated card's trace shows that the rotor ran and stopped.
#include <QTcpSocket>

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

TEST(WebPage, BrowserLogsInTurnsAndStopsTheRotor) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("WebControl=1\nWebLogin=always\nWebPort=%1").arg(port)));
    ASSERT_EQ(SetPassword(h, "right horse\n"), 0);
    const QString settings = h.SettingsText();
    EXPECT_TRUE(settings.contains("WebPassword=pbkdf2-sha256$")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("right horse")) << "never in clear";
    EXPECT_NE(SetPassword(h, ""), 0) << "no password, nothing changed";
    EXPECT_EQ(h.SettingsText(), settings);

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
    // The program's output is read on the way, so that its trace never fills the pipe.
    bool finished = false;
    for (int i = 0; i < 900 && !finished; ++i) {
        finished = browser.waitForFinished(100);
        h.WaitFor([] { return false; }, 100);
    }
    if (!finished) browser.kill();
    browser.waitForFinished(5000);
    const QString said = QString::fromLocal8Bit(browser.readAllStandardOutput() + browser.readAllStandardError());
    ASSERT_TRUE(finished) << said.toStdString();
    EXPECT_EQ(browser.exitCode(), 0) << said.toStdString() << h.Stderr().toStdString();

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
