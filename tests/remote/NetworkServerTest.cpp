// SPDX-License-Identifier: GPL-3.0-or-later
// The network server on loopback ports over a simulated card, against
// Hamlib's own client and server, a Gpredict-like tracker, and clients that
// misbehave.
#include "remote/NetworkTestSupport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include <QProcess>
#include <QRegularExpression>

namespace zrk {
namespace {

using test::HasLines;
using test::ServerHost;
using test::TestClient;

// One input step of a 360 degree slot is about 1.4 degrees.
constexpr int kInputStep = 2;

// Runs `work` on a thread of its own while the event loop serves; fails the
// test when it does not end in time.
void RunOffLoop(ServerHost& host, const std::function<void()>& work, int timeoutMs = 30000) {
    // Written by the worker and polled by the waiting thread, hence atomic. The worker sets it
    // last, so seeing it true means that work has returned.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(host.WaitFor([&] { return done.load(); }, timeoutMs)) << "client work did not end in time";
    // Joined after a timeout too, because destroying a joinable std::thread ends the program. The
    // timeout therefore only reports: work has to return by itself, or this line goes on waiting
    // for it.
    worker.join();
}

// Hamlib's interactive rotctl, reading commands from its standard input.
class RotctlPeer {
public:
    // `host` as rotctl takes it: "127.0.0.1", "[::1]".
    RotctlPeer(const QString& program, uint16_t port, const QString& host = QStringLiteral("127.0.0.1")) {
        process_.setProgram(program);
        process_.setArguments({"-m", "2", "-r", QStringLiteral("%1:%2").arg(host).arg(port)});
        process_.start();
        // The first prompt is consumed here. Otherwise the first Ask would stop at it and return
        // the start-up text as its answer.
        ready_ = process_.waitForStarted(5000) && WaitForPrompt().has_value();
    }
    ~RotctlPeer() {
        // "q" lets rotctl leave by itself. If it still runs after 3 s it is killed, and the second
        // wait lets the process end before process_ is destroyed.
        process_.write("q\n");
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    bool Ready() const { return ready_; }
    // What rotctl prints for one command.
    std::optional<QString> Ask(const QString& command) {
        // An answer is whatever is printed up to the next prompt, so each command has to go with
        // exactly one prompt. Two commands in one string would leave the second answer for the
        // next call.
        process_.write((command + "\n").toUtf8());
        return WaitForPrompt();
    }
    // The azimuth rotctl reports, NaN when it reports none.
    double Azimuth() {
        const auto text = Ask("p");
        static const QRegularExpression pattern(QStringLiteral("Azimuth: (-?[0-9.]+)"));
        const auto match = text ? pattern.match(*text) : QRegularExpressionMatch();
        // NaN makes each comparison false, so a missing report cannot pass for a heading within
        // tolerance: abs(NaN - 123) <= tolerance does not hold.
        return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
    }

private:
    std::optional<QString> WaitForPrompt() {
        static const QString prompt = QStringLiteral("Rotator command: ");
        // qWaitFor keeps the event loop running between polls. The server lives in this process
        // and answers from that loop, so a blocking read here would keep rotctl waiting for a
        // reply that cannot be sent.
        const bool seen = QTest::qWaitFor(
            [&] {
                // Output is collected across polls because it may arrive in pieces, even with the
                // prompt split between two reads.
                output_ += QString::fromUtf8(process_.readAllStandardOutput());
                return output_.contains(prompt);
            },
            10000);
        if (!seen) return std::nullopt;
        const qsizetype at = output_.indexOf(prompt);
        const QString answer = output_.left(at).trimmed();
        // Removes the answer and its prompt but keeps what follows them, which already belongs to
        // the next answer.
        output_.remove(0, at + prompt.size());
        return answer;
    }
    QProcess process_;
    QString output_;
    bool ready_ = false;
};

TEST(NetworkServer, HamlibRotctlTurnsTheRotatorAndStopsItMidTurn) {
    ServerHost host;
    host.card.Rotator(1).positionDeg = 180.0;
    host.Start();
    const QString rotctl = test::HamlibProgram("rotctl");
    ASSERT_FALSE(rotctl.isEmpty());
    RotctlPeer peer(rotctl, host.Port());
    ASSERT_TRUE(peer.Ready()) << "rotctl did not open the connection";

    // rotctl shows its argument prompts, and an error when there is one.
    const auto noError = [](const std::optional<QString>& answer) {
        return answer && !answer->contains(QStringLiteral("error"));
    };
    EXPECT_TRUE(noError(peer.Ask("P 123 0")));
    const double tolerance = host.table.Slot(1).MinimumDelta + kInputStep;
    double azimuth = 0;
    ASSERT_TRUE(host.WaitFor([&] {
        azimuth = peer.Azimuth();
        return std::abs(azimuth - 123) <= tolerance && host.AtRest();
    })) << "reported " << azimuth;
    EXPECT_NEAR(peer.Azimuth(), 123, tolerance);

    // A second turn, stopped half way.
    int64_t motorOffTick = 0, brakeOnTick = 0;
    double stoppedDeg = 0;
    host.afterTick = [&] {
        const RotorSlot& s = host.table.Slot(1);
        if (motorOffTick == 0 && s.EngageRequest) {  // the tick that switched the motor off
            motorOffTick = host.ticks;
            stoppedDeg = host.card.Rotator(1).positionDeg;
        }
        if (motorOffTick != 0 && brakeOnTick == 0 && s.BrakeEngaged) brakeOnTick = host.ticks;
    };
    EXPECT_TRUE(noError(peer.Ask("P 300 0")));
    ASSERT_TRUE(host.WaitFor([&] { return host.Heading() >= 200; }));
    ASSERT_TRUE(host.table.Slot(1).TurnRight);
    EXPECT_TRUE(noError(peer.Ask("S")));
    ASSERT_TRUE(host.WaitFor([&] { return brakeOnTick != 0; }, 5000));
    host.afterTick = nullptr;
    EXPECT_LT(stoppedDeg, 250.0);
    EXPECT_EQ(brakeOnTick - motorOffTick, host.table.Slot(1).BreakTime) << "brake engaged BreakTime ticks after";
    EXPECT_DOUBLE_EQ(host.card.Rotator(1).positionDeg, stoppedDeg) << "no motion once the motor is off";
    EXPECT_NEAR(peer.Azimuth(), stoppedDeg, kInputStep);

    // rotctl's raw command reaches the server as a line of its own: "C2" is
    // set_conf without its value, refused at once; the next command is
    // not taken for that value.
    const auto raw = peer.Ask("w C2");
    EXPECT_TRUE(raw && raw->contains(QStringLiteral("RPRT -1"))) << (raw ? raw->toStdString() : "no answer");
    EXPECT_NEAR(peer.Azimuth(), stoppedDeg, kInputStep);
}

// A line, what our server answers, and why it differs from rotctld -m 1
// (nullptr: it does not; the replies must be equal). An answer ending in
// "..." gives only how ours begins. Decimal numbers are compared as "#": the
// rotators stand in different places.
struct DifferentialCase {
    // Sent with a line feed added, so the row "p\r" tests a line that ends in carriage return and
    // line feed.
    const char* line;
    // Compared after Normalized, which marks a closed connection. A full answer without that mark
    // therefore also states that the connection stays open.
    const char* ours;
    const char* why;
};

const DifferentialCase kDifferentialCases[] = {
    {"p", nullptr, nullptr},
    {"\\get_pos", nullptr, nullptr},
    {"+p", nullptr, nullptr},
    {";p", nullptr, nullptr},
    {"|\\get_pos", nullptr, nullptr},
    {"  p", nullptr, nullptr},
    {"p\r", nullptr, nullptr},
    {"P 123 45", nullptr, nullptr},
    {"P 123.000000 45.000000", nullptr, nullptr},
    {"\\set_pos 124 44", nullptr, nullptr},
    {"+P 123 45", nullptr, nullptr},
    {";P 123 45", nullptr, nullptr},
    {"P 1,5 2,5", nullptr, nullptr},
    {"P -10 0", nullptr, nullptr},
    {"P 500 0", nullptr, nullptr},
    {"+P 500 0", nullptr, nullptr},
    {"P 10 91", nullptr, nullptr},
    {"P 10 -5", nullptr, nullptr},
    {"P abc 1", nullptr, nullptr},
    {"S", nullptr, nullptr},
    {"\\stop", nullptr, nullptr},
    {"+S", nullptr, nullptr},
    {"K", nullptr, nullptr},
    {";K", nullptr, nullptr},
    {"M 8 50", nullptr, nullptr},
    {"M CCW 50", nullptr, nullptr},
    {"\\move 16 2", nullptr, nullptr},
    {"M CW 1", nullptr, nullptr},
    {"M UP 5", nullptr, nullptr},
    {"M 4 5", nullptr, nullptr},
    {"M 8 -5", nullptr, nullptr},
    {"M 8 5.5", nullptr, nullptr},
    {"M 99 1", nullptr, nullptr},
    {"+M 99 1", nullptr, nullptr},
    {"M 8 x", nullptr, nullptr},
    {"M x 5", nullptr, nullptr},
    {"+M 8 50", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"# a comment", nullptr, nullptr},
    {"q", nullptr, nullptr},
    {"Q", nullptr, nullptr},
    {"\\dump_state", "1\n2\nmin_az=#\nmax_az=#\nmin_el=#\nmax_el=#\nsouth_zero=0\nrot_type=AzEl\ndone\n",
     "model line: 2 (NET rotctl), not the dummy's 1"},
    {"+\\dump_state",
     "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: #\nMaximum Azimuth: #\n"
     "Minimum Elevation: #\nMaximum Elevation: #\nSouth Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n",
     "model line"},
    {"_", "ZRK Rotator rotor 1: Tower\n", "the rotator's own description"},
    {"\\dump_caps", "Caps dump for model:\t2\nModel name:\t\tZRK Rotator rotor 1\n...", "this rotator's capabilities"},
    {"1", "Caps dump for model:\t2\nModel name:\t\tZRK Rotator rotor 1\n...", "this rotator's capabilities"},
    {"+_", "get_info:\nInfo: ZRK Rotator rotor 1: Tower\nRPRT 0\n", "the rotator's own description"},
    {"P 400 0", "RPRT -1\n", "travel: the dummy turns -180 to 450, this rotator 0 to 360"},
    {"P 12abc 0", "RPRT -1\n", "a number must be the whole argument (rotctld reads 12)"},
    {"P 0x10 0", "RPRT -1\n", "no hexadecimal numbers (rotctld reads 16)"},
    {"P nan 0", "RPRT -1\n", "NaN is no position (rotctld takes it)"},
    {"P 10", "RPRT -1\n", "a missing argument is an error; rotctld waits for it on the next lines"},
    {"P", "RPRT -1\n", "a missing argument is an error; rotctld waits for it on the next lines"},
    {"M 8", "RPRT -1\n", "a missing argument is an error; rotctld waits for it on the next lines"},
    {"p extra", "RPRT -1\n", "one command a line; rotctld runs 'extra' as further commands"},
    {"S extra", "RPRT -1\n", "one command a line; rotctld runs 'extra' as further commands"},
    {"_p", "RPRT -1\n", "one command a line; rotctld runs 'p' as a second command"},
    {"Z", "RPRT -11\n", "unknown commands are answered; rotctld answers nothing"},
    {"\\foo", "RPRT -11\n", "unknown commands are answered; rotctld answers nothing"},
    {"\x01\x02\xff", "RPRT -11\n", "unknown commands are answered; rotctld answers nothing"},
    {"x", "RPRT -1\n", "a missing argument is an error; rotctld waits for it on the next lines"},
    {"C2", "RPRT -1\n", "a missing argument is an error; rotctld waits for it on the next lines"},
    {"L 1 2 4", "RPRT -11\n", "no locator arithmetic here; rotctld computes it"},
    {"R 1", nullptr, nullptr},
    {"+R 1", nullptr, nullptr},
    {"w FOO", nullptr, nullptr},
    {"w C2", nullptr, nullptr},
    {"V SPEED 50", nullptr, nullptr},
    {"\\set_level SPEED 50", nullptr, nullptr},
    {"+V SPEED 10", nullptr, nullptr},
    {"V SPEED x", nullptr, nullptr},
    {"V FOO 1", nullptr, nullptr},
    {"v FOO", nullptr, nullptr},
    {"v SPEED", "100\n", "a connection reads the speed level it set, 100 until then; the dummy's is shared and starts at 0"},
    {"+v SPEED", "get_level: SPEED\n100\nRPRT 0\n", "as v SPEED"},
    {"V SPEED 500", "RPRT -1\n", "Hamlib's speed levels run 1 to 100; the dummy takes any number"},
    {"V SPEED 5.5", "RPRT -1\n", "a number must be the whole argument (rotctld reads 5)"},
    {"V ?", "SPEED \nRPRT 0\n", "the one level; the dummy has MGL, MGF and MGC too"},
    {"v ?", "SPEED \n", "the one level"},
    {"U ?", nullptr, nullptr},
    {"u ?", nullptr, nullptr},
    {"U FOO 1", nullptr, nullptr},
    {"u FOO", nullptr, nullptr},
    {"X ?", nullptr, nullptr},
    {"x ?", nullptr, nullptr},
    {"X FOO 1", nullptr, nullptr},
    {"x FOO", nullptr, nullptr},
    {"C foo 1", nullptr, nullptr},
    {"C min_az 0", nullptr, nullptr},
    {"\\set_conf min_az 10", "RPRT -9\n", "the travel is the rotor's own: read-only"},
    {"C timeout 100", "RPRT -1\n", "no port of its own to a rotator: only the travel is configured"},
    {"C ?", "min_az: \"...", "lists the settings, as rotctld 4.6 and later do (4.5.4: RPRT -1)"},
    {"\\get_conf min_az", "min_az=#\n", "new in rotctld 4.6; 4.5.4 does not know it"},
    {"+\\get_conf min_az", "get_conf: min_az\nmin_az=#\nRPRT 0\n", "new in rotctld 4.6"},
    {"\\dump_conf", "min_az: \"...", "new in rotctld 4.6"},
    {"3", "min_az: \"...", "new in rotctld 4.6"},
    {"\\pause 0", nullptr, nullptr},
    {"+\\pause 0", nullptr, nullptr},
    {"\\pause 1\np", nullptr, nullptr},
    {"\\pause x", nullptr, nullptr},
};

std::string Normalized(std::string reply, bool closed) {
    // Only numbers with a decimal point are masked: "min_az=-180.000000" becomes "min_az=#", while
    // "RPRT -1" and "South Zero: 0" stay and are compared exactly.
    static const std::regex decimal("-?[0-9]+\\.[0-9]+");
    reply = std::regex_replace(reply, decimal, "#");
    // The mark tells silence from hanging up: an empty reply on an open connection stays "", a
    // closed one becomes "<closed>".
    return closed ? reply + "<closed>" : reply;
}

TEST(NetworkServer, AnswersAsRotctldDoesExceptWhereListed) {
    ServerHost host;
    host.AddElevationRotor();
    host.table.Slot(1).ParkAzimuth = 180;
    host.Start();
    const QString rotctld = test::HamlibProgram("rotctld");
    ASSERT_FALSE(rotctld.isEmpty());
    const quint16 theirPort = test::FreePortBase(1);
    QProcess reference;
    reference.start(rotctld, {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(theirPort)});
    ASSERT_TRUE(reference.waitForStarted(5000));
    ASSERT_TRUE(host.WaitFor([&] { return TestClient(theirPort).Connected(); }, 5000)) << "rotctld does not listen";

    // Each line on fresh connections to both servers at once.
    struct Outcome {
        std::string ours, theirs;
    };
    std::vector<Outcome> outcomes(std::size(kDifferentialCases));
    // In groups that stay within the connections a port serves at once, and
    // small enough that rotctld, a thread per connection, keeps up on a
    // loaded machine. The lines that change the dummy's travel, which every
    // rotctld client shares, come last and one at a time: a move beside them
    // would be judged against a travel that depends on which line rotctld
    // took first.
    const auto changesTravel = [](std::string_view line) {
        return line.find("min_az ") != std::string_view::npos &&
               (line.starts_with("C ") || line.starts_with("\\set_conf"));
    };
    std::vector<std::vector<size_t>> groups;
    const size_t group = static_cast<size_t>(std::min(host.server.MaxClientsPerPort() - 2, 30));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (changesTravel(kDifferentialCases[i].line)) continue;
        if (groups.empty() || groups.back().size() == group) groups.emplace_back();
        groups.back().push_back(i);
    }
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (changesTravel(kDifferentialCases[i].line)) groups.push_back({i});
    for (const std::vector<size_t>& members : groups) RunOffLoop(host, [&] {
        std::vector<std::thread> clients;
        for (const size_t i : members) {
            for (const bool ours : {true, false}) {
                clients.emplace_back([&, i, ours] {
                    TestClient client(ours ? host.Port() : theirPort);
                    bool closed = false;
                    client.Send(std::string(kDifferentialCases[i].line) + "\n");
                    // Generous: under a loaded machine either server may be slow to answer.
                    const std::string reply = client.ReceiveUntilQuiet(1500, &closed);
                    (ours ? outcomes[i].ours : outcomes[i].theirs) = Normalized(reply, closed);
                });
            }
        }
        for (auto& c : clients) c.join();
    });
    // rotctld on a loaded machine now and then drops a connection without a
    // word, or answers too late; ask it such a line once more, alone.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const bool dropped = outcomes[i].theirs == "<closed>" && outcomes[i].ours != "<closed>";
        const bool silent = outcomes[i].theirs.empty() && !outcomes[i].ours.empty() &&
                            kDifferentialCases[i].ours == nullptr;
        if (!dropped && !silent) continue;
        RunOffLoop(host, [&] {
            TestClient client(theirPort);
            bool closed = false;
            client.Send(std::string(kDifferentialCases[i].line) + "\n");
            outcomes[i].theirs = Normalized(client.ReceiveUntilQuiet(1500, &closed), closed);
        });
    }
    reference.kill();
    reference.waitForFinished(3000);

    for (size_t i = 0; i < outcomes.size(); ++i) {
        const DifferentialCase& c = kDifferentialCases[i];
        const Outcome& o = outcomes[i];
        if (c.ours == nullptr) {
            EXPECT_EQ(o.ours, o.theirs) << "line \"" << c.line << "\": an unexplained difference";
        } else if (std::string_view expected(c.ours); expected.ends_with("...")) {
            expected.remove_suffix(3);
            EXPECT_TRUE(o.ours.starts_with(expected)) << "line \"" << c.line << "\": " << o.ours;
            EXPECT_NE(o.ours, o.theirs) << "line \"" << c.line << "\"";
        } else {
            EXPECT_EQ(o.ours, c.ours) << "line \"" << c.line << "\"";
            EXPECT_NE(o.ours, o.theirs) << "line \"" << c.line << "\": the listed difference (" << c.why
                                        << ") is gone; take it off the list and docs/network-control.md";
        }
    }
}

// \pause holds its own connection, what the client sends during it
// included (the "p" is answered after the pause's own answer), and not the
// others. The pausing client either pauses alone, served on the event loop,
// and moves to a serving thread mid-pause when the other connects, or
// pauses beside the other from the start.
TEST(NetworkServer, PauseHoldsOnlyItsOwnConnection) {
    for (const bool pausesAlone : {true, false}) {
        SCOPED_TRACE(pausesAlone ? "the client pauses alone" : "the client pauses beside another");
        ServerHost host;
        host.Start();
        std::string paused, other;
        RunOffLoop(host, [&] {
            std::optional<TestClient> bystander;
            if (!pausesAlone) bystander.emplace(host.Port());
            TestClient client(host.Port());
            client.Send("_\n\\pause 1\n");
            paused = client.Ask("", [](auto& t) { return HasLines(t, 1); });
            if (pausesAlone) bystander.emplace(host.Port());
            client.Send("p\n");
            other = bystander->Ask("_\n", [](auto& t) { return HasLines(t, 1); });
            paused += client.Ask("", [](auto& t) { return HasLines(t, 3); });
        });
        EXPECT_EQ(other, "ZRK Rotator rotor 1: Tower\n");
        EXPECT_TRUE(
            std::regex_match(paused, std::regex("ZRK Rotator rotor 1: Tower\nRPRT 0\n[0-9]+\\.00\n0\\.00\n")))
            << paused;
    }
}

// A tracker in the way of Gpredict: every cycle it sends the target with
// "P", reads the reply with a single receive, waits, asks "p" and reads that
// reply with a single receive too.
TEST(NetworkServer, GpredictLikeClientTracksAMovingTarget) {
    ServerHost host;
    host.AddElevationRotor();
    host.card.Rotator(1).positionDeg = 100.0;
    host.Start();
    const int tolerance = host.table.Slot(1).MinimumDelta + kInputStep;

    struct Sample {
        double targetAz, targetEl, az, el;
    };
    std::vector<Sample> samples;
    // Plain integers are enough: only the worker changes them, and they are read after RunOffLoop
    // has joined it.
    int incompleteReplies = 0, refusals = 0;
    RunOffLoop(host, [&] {
        TestClient client(host.Port());
        // Inside the lambda a failed ASSERT leaves only the lambda. The test itself then stops at
        // the sample count further down, before it calls samples.back().
        ASSERT_TRUE(client.Connected());
        auto waitTicks = [&](int n) {
            // Time is counted in ticks of the simulation, not in wall-clock time, so a slow
            // machine stretches the pass without changing how far the rotator can turn between two
            // commands.
            const int64_t until = host.ticks + n;
            while (host.ticks < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // 20 s of a pass in simulated time: azimuth 110 to 150, elevation 15 to
        // 55, then 5 s holding the last position.
        const int64_t start = host.ticks;
        // 230 ticks of 0.110 s are 25.3 s. From tick 182 on the minimum holds the time at 20 s,
        // and with it the target at 150 and 55.
        while (host.ticks - start < 230) {
            const double seconds = std::min<double>(double(host.ticks - start) * 0.110, 20.0);
            const double az = 110.0 + 2.0 * seconds, el = 15.0 + 2.0 * seconds;
            char line[64];
            // At tick 100, for example, 11 s have passed and the line is "P 132.00 37.00".
            std::snprintf(line, sizeof line, "P %.2f %.2f\n", az, el);
            client.Send(line);
            // One receive only, so a reply sent in two pieces counts as incomplete even if its
            // rest would arrive a moment later.
            const auto set = client.ReceiveOnce();
            // A refusal that arrives whole is counted apart from a missing or partial reply, so a
            // failure shows whether the rotator or the sending is at fault.
            if (set && set->starts_with("RPRT -")) ++refusals;
            else if (!set || *set != "RPRT 0\n") ++incompleteReplies;
            waitTicks(1);
            client.Send("p\n");
            const auto position = client.ReceiveOnce();
            double reportedAz = 0, reportedEl = 0;
            if (!position || !HasLines(*position, 2) ||
                std::sscanf(position->c_str(), "%lf\n%lf\n", &reportedAz, &reportedEl) != 2) {
                ++incompleteReplies;
                // A broken reply yields no sample, so the lag below is measured on positions that
                // were really reported.
                continue;
            }
            // The position is paired with the target sent a tick earlier in the same cycle, so the
            // error includes the rotator's lag behind the moving target.
            samples.push_back({az, el, reportedAz, reportedEl});
            waitTicks(1);
        }
    });
    EXPECT_EQ(incompleteReplies, 0) << "every reply came whole in one receive";
    EXPECT_EQ(refusals, 0);
    // A complete cycle takes at least two ticks, so 230 ticks give at most about 115 samples.
    // Requiring more than 50 shows that the tracking really ran and keeps samples.back() valid.
    ASSERT_GT(samples.size(), 50u);
    // After the first turn has caught up, the rotators follow within the
    // steps a brake cycle costs.
    double worstAz = 0, worstEl = 0;
    // The first quarter is left out: of 115 samples, the 28 taken while the rotators come from
    // their starting positions.
    for (size_t i = samples.size() / 4; i < samples.size(); ++i) {
        worstAz = std::max(worstAz, std::abs(samples[i].az - samples[i].targetAz));
        worstEl = std::max(worstEl, std::abs(samples[i].el - samples[i].targetEl));
    }
    // The target moves 2 degrees a second, so 12 degrees allow a lag of six seconds.
    EXPECT_LE(worstAz, 12.0);
    EXPECT_LE(worstEl, 12.0);
    const Sample& last = samples.back();
    // The last samples fall into the hold at the end, so the usual tolerance for a finished turn
    // applies instead of the 12 degrees.
    EXPECT_NEAR(last.az, 150, tolerance);
    EXPECT_NEAR(last.el, 55, tolerance);
}

// Clients that send garbage, over-long lines, half lines, come and go by the
// dozen, or never read: each costs at most its own connection, while a
// well-behaved client is served throughout.
TEST(NetworkServer, MisbehavingClientsCostOnlyTheirOwnConnection) {
    ServerHost host;
    host.Start();
    // Ends the loop of the well-behaved client. It is set only after every other client has been
    // joined, so that client polls through all of the disturbance.
    std::atomic<bool> othersDone{false};
    int goodRoundTrips = 0, goodFailures = 0;
    bool longLineClosed = false, floodClosed = false;
    std::string halfLineReplies;

    RunOffLoop(host, [&] {
        std::thread good([&] {
            TestClient client(host.Port());
            while (!othersDone) {
                const std::string reply = client.Ask("p\n", [](const std::string& t) { return HasLines(t, 2); });
                std::regex position("-?[0-9]+\\.00\n0\\.00\n");
                // The whole reply has to match, for example "180.00\n0.00\n". A stray byte or a
                // piece of another client's reply would count as a failure.
                if (std::regex_match(reply, position)) ++goodRoundTrips;
                else ++goodFailures;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::vector<std::thread> bad;
        bad.emplace_back([&] {  // binary garbage with now and then a line end
            // The fixed seed makes the garbage the same in each run, so a failure can be repeated.
            std::mt19937 rng(7);
            TestClient client(host.Port());
            for (int i = 0; i < 64; ++i) {
                std::string junk(1024, '\0');
                for (auto& c : junk) c = static_cast<char>(rng() % 256);
                if (!client.Send(junk)) break;
                // Reads away what the server answers, so this connection tests garbage and not a
                // client that leaves its replies unread.
                client.ReceiveUntilQuiet(1);
            }
        });
        bad.emplace_back([&] {  // 10 KiB without a line end
            TestClient client(host.Port());
            // Ten times the 1 KiB a line may have. With no line end in it, the server has to act
            // on the length alone.
            client.Send(std::string(10 * 1024, 'P'));
            client.ReceiveUntilQuiet(5000, &longLineClosed);
        });
        bad.emplace_back([&] {  // half lines, finished later
            TestClient client(host.Port());
            // The pieces join to "P 123 0\r\n". Had "P 12" been run by itself, its missing
            // argument would have been answered with "RPRT -1" and the comparison below would
            // fail.
            client.Send("P 12");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            client.Send("3 0\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            halfLineReplies = client.Ask("\n_\n", [](const std::string& t) { return HasLines(t, 2); }, 10000);
            // Picks up anything sent after the two expected lines, so a surplus reply fails the
            // comparison as well.
            halfLineReplies += client.ReceiveUntilQuiet(300);
        });
        bad.emplace_back([&] {  // never reads its replies
            TestClient client(host.Port());
            std::string lines;
            for (int i = 0; i < 32 * 1024; ++i) lines += "p\n";
            // Each send carries 64 KiB of "p" lines, up to 125 MiB in all. The loop ends when a
            // send fails, which is how this client learns that it has been cut off.
            for (int i = 0; i < 2000 && !floodClosed; ++i) floodClosed = !client.Send(lines);
        });
        for (int i = 0; i < 64; ++i) {  // 64 that come and go
            // Sixteen clients of each kind: one only connects, one leaves half a line, one leaves
            // without reading its replies, and one ends with Reset.
            bad.emplace_back([&, i] {
                TestClient client(host.Port());
                if (i % 4 == 1) client.Send("p");
                if (i % 4 == 2) client.Send("p\n\\dump_caps\n");
                if (i % 4 == 3) client.Reset();
            });
        }
        for (auto& t : bad) t.join();
        othersDone = true;
        good.join();
    });

    EXPECT_GT(goodRoundTrips, 10);
    EXPECT_EQ(goodFailures, 0);
    EXPECT_TRUE(longLineClosed) << "a line over 1 KiB ends its connection";
    EXPECT_TRUE(floodClosed) << "a client that never reads is cut off";
    EXPECT_EQ(halfLineReplies, "RPRT 0\nZRK Rotator rotor 1: Tower\n");
    // The clients are gone, but the server learns of it only through its event loop, so the count
    // is waited for instead of read once.
    EXPECT_TRUE(host.WaitFor([&] { return host.server.ClientCount() == 0; }, 5000))
        << host.server.ClientCount() << " connections left";
    // Still listening and serving.
    std::string reply;
    RunOffLoop(host, [&] {
        reply = TestClient(host.Port()).Ask("+\\dump_state\n", [](auto& t) { return t.ends_with("RPRT 0\n"); });
    });
    EXPECT_TRUE(reply.starts_with("dump_state:\n")) << reply;
}

// Sixteen connections each send 20 copies of seven commands in one go, and the entire text that
// comes back must match. A lost, reordered or misdirected reply breaks the match.
TEST(NetworkServer, SixteenClientsAtOnceEachServedInOrder) {
    ServerHost host;
    host.AddElevationRotor();
    host.Start();
    // Each client sends its commands in one go and gets the replies in order.
    const std::string commands = "p\n+S\n_\n;p\nZ\n\\dump_state\nP 5000 0\n";
    // The seven replies differ in form, and the two errors in their number: -11 for the unknown
    // "Z", -1 for the azimuth 5000. An exchange of neighbouring replies therefore shows.
    const std::string expectedPattern =
        "-?[0-9]+\\.00\n[0-9]+\\.00\nstop:\nRPRT 0\nZRK Rotator rotor 1: Tower\nget_pos:;Azimuth: -?[0-9]+\\.00;"
        "Elevation: [0-9]+\\.00;RPRT 0\nRPRT -11\n1\n2\nmin_az=0\\.000000\nmax_az=360\\.000000\nmin_el=0\\.000000\n"
        "max_el=90\\.000000\nsouth_zero=0\nrot_type=AzEl\ndone\nRPRT -1\n";
    std::string batch;
    for (int i = 0; i < 20; ++i) batch += commands;
    std::vector<std::string> replies(16);
    RunOffLoop(host, [&] {
        std::vector<std::unique_ptr<TestClient>> clients;
        // All connections are opened before the first thread sends, so the sixteen really exist
        // side by side.
        for (int i = 0; i < 16; ++i) clients.push_back(std::make_unique<TestClient>(host.Port()));
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i)
            threads.emplace_back([&, i] {
                clients[i]->Send(batch);
                replies[i] = clients[i]->ReceiveUntilQuiet(300);
            });
        for (auto& t : threads) t.join();
    });
    std::string pattern;
    for (int i = 0; i < 20; ++i) pattern += expectedPattern;
    const std::regex whole(pattern);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::regex_match(replies[i], whole)) << "client " << i << ":\n" << replies[i];
}

// Fills a port to its limit with connections that may not be evicted, expects one more to be
// closed, then frees a place and expects the next client to be served.
TEST(NetworkServer, ConnectionsBeyondTheLimitAreClosedWhenNoneIsIdle) {
    ServerHost host;
    host.Start();
    // Every connection counts as busy.
    host.server.SetEvictableIdle(std::chrono::hours(1));
    bool extraClosed = false;
    std::string afterwards;
    RunOffLoop(host, [&] {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < host.server.MaxClientsPerPort(); ++i) {
            clients.push_back(std::make_unique<TestClient>(host.Port()));
            // Waiting for the reply proves that the server has taken the connection. A successful
            // connect alone would not, because the system completes it before the server accepts.
            clients.back()->Ask("p\n", [](auto& t) { return HasLines(t, 2); });
        }
        TestClient extra(host.Port());
        extra.Send("p\n");
        extra.ReceiveUntilQuiet(2000, &extraClosed);
        clients.pop_back();
        // Gives the server time to notice the closed connection; a newcomer arriving earlier could
        // still find the port full.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        afterwards = TestClient(host.Port()).Ask("p\n", [](auto& t) { return HasLines(t, 2); });
    });
    EXPECT_TRUE(extraClosed);
    EXPECT_TRUE(HasLines(afterwards, 2)) << "a freed place is served again";
}

// Idle connections fill the port: the one idle longest makes room for
// Hamlib's rotctl, a polling tracker keeps its connection, and the newcomer
// is served.
TEST(NetworkServer, IdleConnectionsMakeRoomForANewClient) {
    ServerHost host;
    host.Start();
    EXPECT_EQ(host.server.MaxClientsPerPort(), LinkSettings{}.NetworkMaxClients) << "the default of NetworkMaxClients";
    host.links.NetworkMaxClients = 8;
    host.server.SetEvictableIdle(std::chrono::milliseconds(0));
    const QString rotctl = test::HamlibProgram("rotctl");
    ASSERT_FALSE(rotctl.isEmpty());

    std::vector<std::unique_ptr<TestClient>> idle;
    std::unique_ptr<TestClient> tracker;
    RunOffLoop(host, [&] {
        for (int i = 0; i < 7; ++i) idle.push_back(std::make_unique<TestClient>(host.Port()));
        tracker = std::make_unique<TestClient>(host.Port());
    });
    ASSERT_TRUE(host.WaitFor([&] { return host.server.ClientCount() == 8; }, 5000));
    std::string polled;
    RunOffLoop(host, [&] { polled = tracker->Ask("p\n", [](auto& t) { return HasLines(t, 2); }); });
    ASSERT_TRUE(HasLines(polled, 2));

    RotctlPeer peer(rotctl, host.Port());
    ASSERT_TRUE(peer.Ready()) << "rotctl did not open the connection";
    EXPECT_FALSE(std::isnan(peer.Azimuth())) << "rotctl is served on a port full of idle connections";

    bool firstClosed = false, trackerClosed = false;
    RunOffLoop(host, [&] {
        idle.front()->ReceiveUntilQuiet(2000, &firstClosed);
        polled = tracker->Ask("p\n", [](auto& t) { return HasLines(t, 2); });
        trackerClosed = polled.empty();
    });
    EXPECT_TRUE(firstClosed) << "the connection idle longest made room";
    EXPECT_FALSE(trackerClosed) << "the polling tracker keeps its connection";
    EXPECT_TRUE(HasLines(polled, 2));
}

// Connections that keep their place on a full port with blank lines or a
// line they never end count as idle: a newcomer is served in the place of
// one of them, while the client that sends commands keeps its connection.
TEST(NetworkServer, BlankAndUnendedLinesDoNotKeepAConnectionBusy) {
    ServerHost host;
    host.Start();
    host.links.NetworkMaxClients = 4;
    host.server.SetEvictableIdle(std::chrono::milliseconds(300));
    // What each holder of a place sends, over and over.
    const std::array<std::string, 4> sends = {"\n", " \t\r\n", "0", "p\n"};
    const size_t commander = 3;
    std::atomic<bool> stop{false};
    std::array<std::atomic<int>, 4> sent{};
    std::array<std::atomic<bool>, 4> cut{};
    bool served = false;
    RunOffLoop(host, [&] {
        std::vector<std::unique_ptr<TestClient>> holders;
        for (size_t i = 0; i < sends.size(); ++i) holders.push_back(std::make_unique<TestClient>(host.Port()));
        // The unended line grows by a byte a round, staying short of the
        // longest line taken.
        holders[2]->Send("P ");
        std::vector<std::thread> threads;
        for (size_t i = 0; i < sends.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int round = 0; round < 400 && !stop && !cut[i]; ++round, ++sent[i]) {
                    TestClient& holder = *holders[i];
                    if (i == commander)
                        cut[i] = !HasLines(holder.Ask(sends[i], [](auto& t) { return HasLines(t, 2); }), 2);
                    else
                        cut[i] = !holder.Send(sends[i]) || holder.ReceiveOnce(0) == std::string();
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            });
        }
        // Every holder is at it before the newcomer comes.
        for (int wait = 0; wait < 1000 && std::any_of(sent.begin(), sent.end(), [](auto& n) { return n < 2; }); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            served = HasLines(TestClient(host.Port()).Ask("p\n", [](auto& t) { return HasLines(t, 2); }), 2);
            if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop = true;
        for (auto& t : threads) t.join();
    });
    EXPECT_TRUE(served) << "a newcomer takes the place of a connection that only keeps it";
    EXPECT_FALSE(cut[commander]) << "the client that sends commands keeps its connection";
}

// Whether a plain IPv6 client reaches `port` on ::1.
bool Ipv6Connects(uint16_t port) {
    // On a system without IPv6 this gives -1, the connect below then fails, and the result is
    // simply false.
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Hamlib's rotctl on each address family the server listens for.
TEST(NetworkServer, HamlibRotctlReachesEveryAddressForm) {
    const QString rotctl = test::HamlibProgram("rotctl");
    ASSERT_FALSE(rotctl.isEmpty());
    const struct {
        const char* listen;
        bool ipv4, ipv6;
    } cases[] = {
        {"::", true, true},
        {"0.0.0.0", true, false},
        {"::1", false, true},
        {"[::1]", false, true},
    };
    for (const auto& c : cases) {
        // A new host for each row, so no listener of the previous address can answer for this one.
        ServerHost host;
        host.Start(c.listen);
        for (const bool v6 : {false, true}) {
            const bool served = v6 ? c.ipv6 : c.ipv4;
            if (!served) {
                // Starts as true, so the check below fails unless the attempt has really run and
                // been turned away.
                bool reached = true;
                RunOffLoop(host, [&] { reached = v6 ? Ipv6Connects(host.Port()) : TestClient(host.Port()).Connected(); });
                EXPECT_FALSE(reached) << c.listen << (v6 ? " on ::1" : " on 127.0.0.1");
                continue;
            }
            // The brackets keep the colons of ::1 apart from the one that rotctl expects before
            // the port.
            RotctlPeer peer(rotctl, host.Port(), v6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"));
            ASSERT_TRUE(peer.Ready()) << c.listen;
            EXPECT_FALSE(std::isnan(peer.Azimuth())) << c.listen << (v6 ? " on ::1" : " on 127.0.0.1");
        }
    }
}

TEST(NetworkServer, StartReportsPortsItCannotBindAndServesTheOthers) {
    RotorTable table;
    test::EnableWithFileDefaults(table, 1);
    test::EnableWithFileDefaults(table, 3);
    BuildCalibration(table);
    LinkSettings links;
    NetworkServer server(table, links);
    QString error;

    EXPECT_TRUE(server.Start(&error)) << "network control is off by default";
    EXPECT_EQ(server.ListeningPort(1), 0);
    EXPECT_EQ(links.NetworkAddress, "127.0.0.1");

    links.NetworkControl = true;
    links.NetworkPort = test::FreePortBase(3);
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, static_cast<quint16>(links.NetworkPort + 4)));
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("rotor 3, port %1").arg(links.NetworkPort + 4))) << error.toStdString();
    EXPECT_EQ(server.ListeningPort(1), links.NetworkPort);
    EXPECT_EQ(server.ListeningPort(2), 0) << "slot 2 is not enabled";
    EXPECT_EQ(server.ListeningPort(3), 0);

    links.NetworkAddress = "rotor.example";
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains("not an IP address")) << error.toStdString();
    EXPECT_EQ(server.ListeningPort(1), 0);

    links.NetworkAddress = "localhost";
    links.NetworkPort = 65534;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains("rotor 3: port 65538 does not exist")) << error.toStdString();
    server.Stop();
    EXPECT_EQ(server.ListeningPort(1), 0);
}

}  // namespace
}  // namespace zrk
