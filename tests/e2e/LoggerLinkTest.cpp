// SPDX-License-Identifier: GPL-3.0-or-later
// The loggers' UDP links of the real program, on the simulated card, driven
// by a client written in Python with nothing but its socket module
// (logger_client.py): the datagrams real loggers send, odd number forms
// among them, turn and stop the rotator; a flood of bad ones turns nothing.
#include <chrono>
#include <cmath>

#include "e2e/ProgramHarness.h"

namespace zrk {
namespace {

using test::DemoSettings;
using test::ForSlot;
using test::FreePort;
using test::ProgramHarness;
using test::RunCommand;
using test::WaitUntilServing;

// Runs the client to its end; its output, or nothing when it failed.
std::optional<QString> Client(ProgramHarness& h, const QStringList& args) {
    return RunCommand(QStringLiteral(PYTHON3_PATH), QStringList{QStringLiteral(LOGGER_CLIENT_PATH)} + args, h.Env());
}

// Waits until the helper has written `text` on stderr (bounded), its
// stdout left to be read.
bool SaysOnStderr(QProcess& p, const QByteArray& text) {
    QByteArray said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    p.setReadChannel(QProcess::StandardError);
    while (!said.contains(text) && p.state() == QProcess::Running && std::chrono::steady_clock::now() < until) {
        p.waitForReadyRead(100);
        said += p.readAllStandardError();
    }
    p.setReadChannel(QProcess::StandardOutput);
    return said.contains(text);
}

// Reads the trace until slot 1's motor has run and is off again, and
// gives where it stopped.
std::optional<double> WaitForArrival(ProgramHarness& h, size_t traceBefore) {
    bool ran = false;
    const bool arrived = h.WaitFor(
        [&] {
            const auto t = ForSlot(h.Trace(), 1);
            for (size_t i = traceBefore; i < t.size(); ++i) ran = ran || t[i].left || t[i].right;
            return ran && !t.back().left && !t.back().right;
        },
        60000);
    if (!arrived) return std::nullopt;
    return ForSlot(h.Trace(), 1).back().position;
}

// A reading is worth 360/255 degrees; the move ends within MinimumDelta.
constexpr double kArrivalToleranceDeg = 3 + 360.0 / 255;

bool Turning(ProgramHarness& h) {
    const auto t = ForSlot(h.Trace(), 1);
    return !t.empty() && (t.back().left || t.back().right);
}

TEST(UdpControl, XmlDatagramsTurnAskAndStopTheRunningProgram) {
    const quint16 port = FreePort();
    ProgramHarness h(DemoSettings(QStringLiteral("AcceptRemote=1\nUdpControl=1\nUdpControlPort=%1").arg(port)));
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    const QString p = QString::number(port);

    const auto atStart = Client(h, {"ask", p, "<PST>AZ?</PST>"});
    ASSERT_TRUE(atStart) << h.Stderr().toStdString();
    ASSERT_TRUE(atStart->startsWith("AZ:") && atStart->endsWith("<CR>")) << atStart->toStdString();
    EXPECT_NEAR(atStart->mid(3).chopped(4).toDouble(), 144, kArrivalToleranceDeg);
    // The question alone, and in UTF-16, get the same answer.
    EXPECT_EQ(Client(h, {"ask", p, "AZ?"}), atStart);
    EXPECT_EQ(Client(h, {"ask16", p, "<PST>AZ?</PST>"}), atStart);

    // Hamlib's PstRotator backend writes its numbers with a stray ".2".
    size_t before = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(Client(h, {"send", p, "<PST><AZIMUTH>200.000000.2</AZIMUTH><ELEVATION>0.000000.2</ELEVATION></PST>"}));
    auto stopped = WaitForArrival(h, before);
    ASSERT_TRUE(stopped) << h.Stderr().toStdString();
    EXPECT_NEAR(*stopped, 200, kArrivalToleranceDeg);

    // A decimal comma and leading blanks, as a logger in a comma locale sends.
    before = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(Client(h, {"send", p, "<PST><AZIMUTH>  170,4</AZIMUTH></PST>"}));
    stopped = WaitForArrival(h, before);
    ASSERT_TRUE(stopped) << h.Stderr().toStdString();
    EXPECT_NEAR(*stopped, 170, kArrivalToleranceDeg);
    const auto arrived = Client(h, {"ask", p, "<PST>AZ?</PST>"});
    ASSERT_TRUE(arrived);
    EXPECT_NEAR(arrived->mid(3).chopped(4).toDouble(), 170, kArrivalToleranceDeg) << arrived->toStdString();

    // A long turn, stopped on the way.
    ASSERT_TRUE(Client(h, {"send", p, "<PST><AZIMUTH>330</AZIMUTH></PST>"}));
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h); }, 10000)) << h.Stderr().toStdString();
    ASSERT_TRUE(Client(h, {"send", p, "<PST><STOP>1</STOP></PST>"}));
    ASSERT_TRUE(h.WaitFor([&] { const auto t = ForSlot(h.Trace(), 1); return !t.back().brakeReleased; }, 10000))
        << h.Stderr().toStdString();
    const auto t = ForSlot(h.Trace(), 1);
    EXPECT_FALSE(t.back().left || t.back().right);
    EXPECT_LT(t.back().position, 300) << "stopped on the way";
}

TEST(N1mmRotor, LoggerBroadcastTurnsTheNamedRotorAndHearsItsHeading) {
    const quint16 port = FreePort();
    const quint16 statusPort = FreePort();
    ProgramHarness h(DemoSettings(
        QStringLiteral("AcceptRemote=1\nN1mmRotor=1\nN1mmRotorPort=%1\nN1mmStatusTarget=127.0.0.1:%2")
            .arg(port)
            .arg(statusPort)));
    // The logger listens for headings before the rotor program starts.
    QProcess listener;
    listener.setProcessEnvironment(h.Env());
    listener.start(QStringLiteral(PYTHON3_PATH),
                   {QStringLiteral(LOGGER_CLIENT_PATH), "listen", QString::number(statusPort), "(?!)"});
    ASSERT_TRUE(listener.waitForStarted(10000));
    // The first report goes out at slot 1's first reading, a tick or two
    // after the program starts: the listener's socket is to be bound by then.
    ASSERT_TRUE(SaysOnStderr(listener, "listening")) << listener.readAllStandardError().toStdString();
    QStringList reports;
    auto heard = [&] {
        listener.waitForReadyRead(50);
        reports += QString::fromLatin1(listener.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return reports;
    };
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    const QString p = QString::number(port);

    const size_t before = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(Client(h, {"send", p,
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<N1MMRotor "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n  <rotor>hf BEAM</rotor>\r\n"
                           "  <goazi>230.0</goazi>\r\n  <offset>20.0</offset>\r\n  <bidirectional>0</bidirectional>\r\n"
                           "  <freqband>14</freqband>\r\n</N1MMRotor>"}));
    const auto stopped = WaitForArrival(h, before);
    ASSERT_TRUE(stopped) << h.Stderr().toStdString();
    EXPECT_NEAR(*stopped, 210, kArrivalToleranceDeg) << "230 less the antenna's offset";
    // The report of where the turn ended comes as soon as it has ended.
    auto lastHeading = [&] { return heard().isEmpty() ? -1.0 : reports.last().section(" @ ", 1).toDouble() / 10; };
    const bool reported = h.WaitFor([&] { return std::abs(lastHeading() - *stopped) <= kArrivalToleranceDeg; }, 10000);
    EXPECT_TRUE(reported) << reports.join('|').toStdString();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.first().startsWith("HF beam @ 14")) << reports.join('|').toStdString();
    for (const QString& r : reports) EXPECT_TRUE(r.startsWith("HF beam @ ") || r.startsWith("VHF yagi @ ")) << r.toStdString();
    listener.kill();
    listener.waitForFinished(5000);

    // A long turn, sent in UTF-16 with an empty offset, stopped on the way
    // by the stop form.
    ASSERT_TRUE(Client(h, {"send16", p,
                           "<?xml version=\"1.0\" encoding=\"utf-16\"?><N1MMRotor><rotor>HF beam</rotor>"
                           "<goazi>340</goazi><offset></offset></N1MMRotor>"}));
    ASSERT_TRUE(h.WaitFor([&] { return Turning(h); }, 10000)) << h.Stderr().toStdString();
    ASSERT_TRUE(Client(h, {"send", p, "<N1MMRotor><stop><rotor>HF beam</rotor><freqband>14</freqband></stop></N1MMRotor>"}));
    ASSERT_TRUE(h.WaitFor([&] { const auto t = ForSlot(h.Trace(), 1); return !t.back().brakeReleased; }, 10000))
        << h.Stderr().toStdString();
    const auto t = ForSlot(h.Trace(), 1);
    EXPECT_FALSE(t.back().left || t.back().right);
    EXPECT_LT(t.back().position, 310) << "stopped on the way";
}

// With AcceptRemote off both links still answer and take stops, but no
// turn of theirs releases a brake: the program says so once at start.
TEST(LoggerLinks, WithoutAcceptRemoteNothingTurns) {
    const quint16 port = FreePort();
    const quint16 n1mmPort = FreePort();
    ProgramHarness h(DemoSettings(
        QStringLiteral("AcceptRemote=0\nUdpControl=1\nUdpControlPort=%1\nN1mmRotor=1\nN1mmRotorPort=%2\n"
                       "N1mmStatusTarget=127.0.0.1:%3")
            .arg(port)
            .arg(n1mmPort)
            .arg(FreePort())));
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("AcceptRemote is off"); }, 10000))
        << h.Stderr().toStdString();
    const QString p = QString::number(port);
    ASSERT_TRUE(Client(h, {"send", QString::number(n1mmPort),
                           "<N1MMRotor><rotor>HF beam</rotor><goazi>300</goazi></N1MMRotor>"}));
    ASSERT_TRUE(Client(h, {"send", p, "<PST><AZIMUTH>300</AZIMUTH><PARK>1</PARK></PST>"}));
    const auto answer = Client(h, {"ask", p, "<PST>AZ?</PST>"});
    ASSERT_TRUE(answer) << h.Stderr().toStdString();
    EXPECT_TRUE(answer->startsWith("AZ:1")) << answer->toStdString();
    // A turn taken would release the brake at slot 1's next served tick,
    // within two ticks: a dozen ticks pass without any line coming on.
    auto anyLineOn = [&] {
        for (const auto& line : h.Trace())
            if (line.left || line.right || line.brakeReleased) return true;
        return false;
    };
    EXPECT_FALSE(h.WaitFor(anyLineOn, 12 * 110)) << h.Stderr().toStdString();
}

// Garbage, 64 KiB datagrams, unknown elements, negative and too large
// numbers, thousands of them on both links: no motor line comes on, and
// the links still answer and turn afterwards.
TEST(LoggerLinks, FloodOfBadDatagramsTurnsNothing) {
    const quint16 port = FreePort();
    const quint16 n1mmPort = FreePort();
    ProgramHarness h(DemoSettings(
        QStringLiteral("AcceptRemote=1\nUdpControl=1\nUdpControlPort=%1\nN1mmRotor=1\nN1mmRotorPort=%2\n"
                       "N1mmStatusTarget=127.0.0.1:%3")
            .arg(port)
            .arg(n1mmPort)
            .arg(FreePort())));
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h)) << h.Stderr().toStdString();
    const QString p = QString::number(port);
    ASSERT_TRUE(Client(h, {"flood", p, "300"}));
    ASSERT_TRUE(Client(h, {"flood", QString::number(n1mmPort), "300"}));
    const auto answer = Client(h, {"ask", p, "<PST>AZ?</PST>"});
    ASSERT_TRUE(answer) << h.Stderr().toStdString();
    EXPECT_TRUE(answer->startsWith("AZ:1")) << answer->toStdString();
    for (const auto& line : h.Trace()) ASSERT_FALSE(line.left || line.right || line.brakeReleased) << line.slot;

    const size_t before = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(Client(h, {"send", p, "<PST><AZIMUTH>120</AZIMUTH></PST>"}));
    const auto stopped = WaitForArrival(h, before);
    ASSERT_TRUE(stopped) << h.Stderr().toStdString();
    EXPECT_NEAR(*stopped, 120, kArrivalToleranceDeg);
}

}  // namespace
}  // namespace zrk
