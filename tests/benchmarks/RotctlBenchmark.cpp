// SPDX-License-Identifier: GPL-3.0-or-later
// Network control side by side with Hamlib's rotctld -m 1 (its dummy rotator),
// in one run, over loopback: the round trip of "p", 10,000 sequential
// commands, and 16 and 64 clients with 1,000 commands each. Our server runs
// as in the program, with the control tick every 110 ms over the simulated
// card; the tick's period is measured at rest, while the comparison runs, and
// while 31 clients flood one port. Every reply is checked; a missing or
// malformed one is counted as lost.
//
//   rotctl_benchmark            the comparison
//   rotctl_benchmark --track S  a Gpredict-like tracker following a pass for S
//                               seconds in real time (P, 100 ms, p, 100 ms)
//   rotctl_benchmark --table [R]
//                               for scripts/bench: the tracker's mix, P alone
//                               and a stream of P then p, from 1, 16 and 64
//                               clients, on our server, rotctld and a loopback
//                               echo server (the limit of a round trip), R
//                               repeats (5 unless said) taken in turn; one
//                               line per case of the median over the repeats
//                               of each median and 99th percentile
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include "benchmarks/BenchmarkLoop.h"
#include "support/CardTick.h"
#include "control/RotorControl.h"
#include "platform/SimulatedCard.h"
#include "remote/NetworkServer.h"

namespace {

using zrk::bench::OffLoop;
using zrk::bench::Percentile;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A blocking client that reads a reply until it has the lines it expects.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        const int one = 1;
        if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // Sends `line` and reads until `lines` line ends arrived; false when the
    // reply does not come within two seconds or does not start as expected.
    bool Ask(const char* line, int lines, const char* startsWith = nullptr) {
        const size_t n = std::strlen(line);
        if (::send(fd_, line, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
        reply_.clear();
        while (std::count(reply_.begin(), reply_.end(), '\n') < lines) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            reply_.append(buffer, static_cast<size_t>(got));
        }
        return startsWith == nullptr || reply_.starts_with(startsWith);
    }
    const std::string& Reply() const { return reply_; }

private:
    int fd_ = -1;
    std::string reply_;
};

// Commands sent by `clients` parallel clients, 1,000 each.
struct Parallel {
    double seconds = 0, medianUs = 0, p99Us = 0;
    int lost = 0;
};

struct Figures {
    double medianUs = 0, p99Us = 0, maxUs = 0;
    double sequentialSeconds = 0;
    int sequentialLost = 0;
    Parallel sixteen, sixtyFour;
};

// One command of a tracker's mix, with the lines its reply has.
struct Command {
    const char* line;
    int lines;
    const char* startsWith;
};
const Command kMix[] = {{"p\n", 2, nullptr}, {"P 123.00 45.00\n", 1, "RPRT 0"}, {"p\n", 2, nullptr},
                        {"P 124.00 45.00\n", 1, "RPRT 0"}, {"_\n", 1, nullptr}};

// Round trips of "p" on both servers, in alternating blocks so that both
// see the same machine (clock speed, other load) over the run.
void MeasureRoundTrips(uint16_t ours, uint16_t theirs, Figures& our, Figures& their) {
    Client a(ours), b(theirs);
    std::vector<double> rttA, rttB;
    for (int block = 0; block < 41; ++block) {
        for (int i = 0; i < 100; ++i) {
            for (auto [client, rtt] : {std::pair{&a, &rttA}, std::pair{&b, &rttB}}) {
                const auto t0 = Clock::now();
                const bool ok = client->Ask("p\n", 2);
                if (block > 0 && ok) rtt->push_back(Micros(Clock::now() - t0));  // block 0 warms up
            }
        }
    }
    for (auto [f, rtt] : {std::pair{&our, &rttA}, std::pair{&their, &rttB}}) {
        f->medianUs = Percentile(*rtt, 0.5);
        f->p99Us = Percentile(*rtt, 0.99);
        f->maxUs = Percentile(*rtt, 1.0);
    }
}

Parallel MeasureParallel(uint16_t port, int clients) {
    Parallel f;
    std::atomic<int> lost{0};
    std::vector<std::vector<double>> rtts(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            Client c(port);
            if (!c.Ok()) {
                lost += 1000;
                return;
            }
            for (int i = 0; i < 1000; ++i) {
                const Command& cmd = kMix[static_cast<size_t>(i + k) % std::size(kMix)];
                const auto s = Clock::now();
                if (c.Ask(cmd.line, cmd.lines, cmd.startsWith)) rtts[static_cast<size_t>(k)].push_back(Micros(Clock::now() - s));
                else ++lost;
            }
        });
    }
    for (auto& t : threads) t.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& v : rtts) all.insert(all.end(), v.begin(), v.end());
    f.medianUs = Percentile(all, 0.5);
    f.p99Us = Percentile(all, 0.99);
    f.lost = lost;
    return f;
}

// 31 clients that each send a batch of the tracker's mix and read the
// replies, over and over, for `seconds`.
void Flood(uint16_t port, double seconds) {
    std::string batch;
    int lines = 0;
    for (int i = 0; i < 20; ++i) {
        for (const Command& cmd : kMix) {
            batch += cmd.line;
            lines += cmd.lines;
        }
    }
    batch.pop_back();  // the last line's end goes with Ask
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int k = 0; k < 31; ++k) {
        threads.emplace_back([&] {
            Client c(port);
            while (c.Ok() && Clock::now() < end) {
                const std::string line = batch + "\n";
                if (!c.Ask(line.c_str(), lines)) break;
            }
        });
    }
    for (auto& t : threads) t.join();
}

void MeasureLoad(uint16_t port, Figures& f) {
    {
        Client c(port);
        const auto t0 = Clock::now();
        for (int i = 0; i < 10000; ++i) {
            const Command& cmd = kMix[i % std::size(kMix)];
            if (!c.Ask(cmd.line, cmd.lines, cmd.startsWith)) ++f.sequentialLost;
        }
        f.sequentialSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    f.sixteen = MeasureParallel(port, 16);
    f.sixtyFour = MeasureParallel(port, 64);
}

uint16_t FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The rotor table of the program with slot 1 (azimuth) and slot 2
// (elevation) on the simulated card, the tick at 110 ms, and the server.
struct Program {
    zrk::RotorTable table;
    zrk::LinkSettings links;
    zrk::SimulatedCard card{436, 438, 439};
    QTimer tick;
    zrk::NetworkServer server{table, links};
    // The time between ticks, in ms, of the phase `phase` names.
    std::atomic<int> phase{0};
    std::array<std::vector<double>, 3> tickPeriods;
    Clock::time_point lastTick{};

    Program() {
        for (int n = 1; n <= 2; ++n) {
            auto& s = table.Slot(n);
            s.Name = n == 1 ? "Azimuth" : "Elevation";
            s.Enabled = true;
            s.RotationRange = n == 1 ? 360 : 90;
            s.Smooth = 1;
            s.MinimumDelta = 3;
            s.ReverseControl = false;
        }
        card.Rotator(1).positionDeg = 100;  // where the pass of --track begins
        card.Rotator(2).travelDeg = 90;
        card.Rotator(2).positionDeg = 10;
        card.SetLogLimit(0);
        table.NetworkElevationRotor = 2;
        links.NetworkControl = true;
        links.NetworkPort = FreePort();
        zrk::BuildCalibration(table);
        QString error;
        if (!server.Start(&error)) std::fprintf(stderr, "%s\n", qPrintable(error));
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(110);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            if (lastTick != Clock::time_point{})
                tickPeriods[static_cast<size_t>(phase.load())].push_back(
                    std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
            zrk::test::CardTick(table, card);
            server.PublishPositions();
        });
        tick.start();
    }
};

int Track(QCoreApplication& app, int seconds) {
    Program program;
    int incomplete = 0, cycles = 0;
    double worstAz = 0, worstEl = 0, sumAz = 0, sumEl = 0;
    int counted = 0;
    OffLoop(app, [&] {
        Client c(program.server.ListeningPort(1));
        const auto start = Clock::now();
        for (;;) {
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            if (t > seconds) break;
            // A pass: azimuth at 1 degree a second from 100, elevation up to
            // 70 at half time and down again.
            const double az = 100 + t;
            const double el = 10 + 60 * std::sin(M_PI * t / seconds);
            char line[64];
            std::snprintf(line, sizeof line, "P %.2f %.2f\n", az, el);
            if (!c.Ask(line, 1, "RPRT 0")) ++incomplete;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            double reportedAz = 0, reportedEl = 0;
            if (!c.Ask("p\n", 2) || std::sscanf(c.Reply().c_str(), "%lf\n%lf", &reportedAz, &reportedEl) != 2) {
                ++incomplete;
            } else if (t > 10) {  // after the first turn has caught up
                worstAz = std::max(worstAz, std::abs(reportedAz - az));
                worstEl = std::max(worstEl, std::abs(reportedEl - el));
                sumAz += std::abs(reportedAz - az);
                sumEl += std::abs(reportedEl - el);
                ++counted;
            }
            ++cycles;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::printf("Tracking for %d s: %d cycles, %d replies missing or malformed\n", seconds, cycles, incomplete);
    std::printf("  error after 10 s: azimuth mean %.1f max %.1f degrees, elevation mean %.1f max %.1f degrees\n",
                counted ? sumAz / counted : 0.0, worstAz, counted ? sumEl / counted : 0.0, worstEl);
    return incomplete == 0 ? 0 : 1;
}

// A client's n-th command of a workload of the table: its line, the lines
// of our and rotctld's reply and how that reply starts.
using Workload = std::function<Command(int n, char* buffer, size_t size)>;

Command MixCommand(int n, char*, size_t) { return kMix[static_cast<size_t>(n) % std::size(kMix)]; }
Command PositionCommand(int n, char* buffer, size_t size) {
    std::snprintf(buffer, size, "P %d.00 45.00\n", 120 + n % 2);
    return {buffer, 1, "RPRT 0"};
}
// Gpredict's loop without its waits: where to go, then where it is.
Command StreamCommand(int n, char* buffer, size_t size) {
    if (n % 2 == 1) return {"p\n", 2, nullptr};
    std::snprintf(buffer, size, "P %.2f %.2f\n", 100 + 0.1 * (n / 2 % 100), 20 + 0.05 * (n / 2 % 100));
    return {buffer, 1, "RPRT 0"};
}

struct Spread {
    double medianUs = 0, p99Us = 0;
    int lost = 0;
};

// `clients` clients sending `each` commands of `work`; `echo`: the server
// writes back what it gets, one line for each.
Spread RunClients(uint16_t port, int clients, int each, const Workload& work, bool echo) {
    std::atomic<int> lost{0};
    std::vector<std::vector<double>> rtts(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            Client c(port);
            if (!c.Ok()) {
                lost += each;
                return;
            }
            auto& mine = rtts[static_cast<size_t>(k)];
            mine.reserve(static_cast<size_t>(each));
            char buffer[64];
            for (int i = 0; i < each; ++i) {
                const Command cmd = work(i + k, buffer, sizeof buffer);
                const auto s = Clock::now();
                if (c.Ask(cmd.line, echo ? 1 : cmd.lines, echo ? nullptr : cmd.startsWith))
                    mine.push_back(Micros(Clock::now() - s));
                else ++lost;
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& v : rtts) all.insert(all.end(), v.begin(), v.end());
    return {Percentile(all, 0.5), Percentile(all, 0.99), lost.load()};
}

int Table(QCoreApplication& app, Program& program, uint16_t theirs, int repeats) {
    QProcess echo;
    echo.start(QStringLiteral(LOOPBACK_ECHO_PATH), {QStringLiteral("900")});
    if (!echo.waitForStarted(5000) || !echo.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the loopback echo server does not start\n");
        return 2;
    }
    const auto echoPort = static_cast<uint16_t>(echo.readLine().trimmed().toUInt());
    const uint16_t ours = program.server.ListeningPort(1);
    struct Case {
        const char* name;
        Workload work;
        int clients, each;
    };
    std::vector<Case> cases;
    for (const auto& [name, work] : {std::pair<const char*, Workload>{"mix", MixCommand},
                                     std::pair<const char*, Workload>{"P", PositionCommand},
                                     std::pair<const char*, Workload>{"stream", StreamCommand}}) {
        cases.push_back({name, work, 1, 2000});
        cases.push_back({name, work, 16, 400});
        cases.push_back({name, work, 64, 150});
    }
    // [case][server][repeat]
    std::vector<std::array<std::vector<Spread>, 3>> runs(cases.size());
    OffLoop(app, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ticks published
        for (int r = 0; r < repeats; ++r) {
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& k = cases[i];
                const uint16_t ports[] = {ours, theirs, echoPort};
                for (size_t server = 0; server < 3; ++server)
                    runs[i][server].push_back(RunClients(ports[server], k.clients, k.each, k.work, server == 2));
            }
        }
    });
    echo.closeWriteChannel();
    if (!echo.waitForFinished(3000)) echo.kill();
    const auto median = [](const std::vector<Spread>& v, double Spread::*field) {
        std::vector<double> values;
        for (const Spread& s : v) values.push_back(s.*field);
        return Percentile(values, 0.5);
    };
    std::printf("# case clients | median and p99 (us): ours rotctld echo | replies lost: ours rotctld\n");
    bool anyLost = false;
    for (size_t i = 0; i < cases.size(); ++i) {
        int lost[3] = {};
        for (size_t server = 0; server < 3; ++server)
            for (const Spread& s : runs[i][server]) lost[server] += s.lost;
        anyLost = anyLost || lost[0] != 0;
        std::printf("row %s %d %.1f %.1f %.1f %.1f %.1f %.1f %d %d\n", cases[i].name, cases[i].clients,
                    median(runs[i][0], &Spread::medianUs), median(runs[i][0], &Spread::p99Us),
                    median(runs[i][1], &Spread::medianUs), median(runs[i][1], &Spread::p99Us),
                    median(runs[i][2], &Spread::medianUs), median(runs[i][2], &Spread::p99Us), lost[0], lost[1]);
    }
    return anyLost ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--track") == 0) return Track(app, std::atoi(argv[2]));
    const bool table = argc > 1 && std::strcmp(argv[1], "--table") == 0;

    Program program;
    const uint16_t ours = program.server.ListeningPort(1);
    const uint16_t theirs = FreePort();
    QProcess rotctld;
    rotctld.start(QStringLiteral("rotctld"), {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(theirs)});
    if (!rotctld.waitForStarted(5000)) {
        std::fprintf(stderr, "rotctld does not start (libhamlib-utils)\n");
        return 2;
    }
    for (int i = 0; i < 100 && !Client(theirs).Ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (table) {
        const int result = Table(app, program, theirs, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
        rotctld.kill();
        rotctld.waitForFinished(3000);
        return result;
    }

    enum Phase { kIdle, kComparison, kFlood };
    Figures our, their;
    OffLoop(app, [&] {
        // 11 s, 100 periods, at rest.
        std::this_thread::sleep_for(std::chrono::seconds(11));
        program.phase = kComparison;
        MeasureRoundTrips(ours, theirs, our, their);
        MeasureLoad(ours, our);
        MeasureLoad(theirs, their);
        program.phase = kFlood;
        Flood(ours, 11);
        program.phase = kIdle;
    });
    rotctld.kill();
    rotctld.waitForFinished(3000);

    const auto row = [](const char* what, double a, double b, int decimals = 1) {
        std::printf("%-40s%14.*f%14.*f%10.2f\n", what, decimals, a, decimals, b, b != 0 ? a / b : 0.0);
    };
    const auto lostRow = [](const char* what, int a, int b) { std::printf("%-40s%14d%14d\n", what, a, b); };
    std::printf("%-40s%14s%14s%10s\n", "", "ZRK Rotator", "rotctld -m 1", "ratio");
    row("p round trip, median (us)", our.medianUs, their.medianUs);
    row("p round trip, 99th percentile (us)", our.p99Us, their.p99Us);
    row("p round trip, maximum (us)", our.maxUs, their.maxUs);
    row("10,000 sequential commands (s)", our.sequentialSeconds, their.sequentialSeconds, 3);
    lostRow("  replies lost", our.sequentialLost, their.sequentialLost);
    const std::pair<const char*, Parallel Figures::*> loads[] = {{"16", &Figures::sixteen}, {"64", &Figures::sixtyFour}};
    for (const auto& [clients, field] : loads) {
        const Parallel& a = our.*field;
        const Parallel& b = their.*field;
        std::printf("%s clients x 1,000 commands\n", clients);
        row("  all done (s)", a.seconds, b.seconds, 3);
        row("  round trip, median (us)", a.medianUs, b.medianUs);
        row("  round trip, 99th percentile (us)", a.p99Us, b.p99Us);
        lostRow("  replies lost", a.lost, b.lost);
    }
    const double tickIdle = Percentile(program.tickPeriods[kIdle], 0.99);
    const double tickComparison = Percentile(program.tickPeriods[kComparison], 0.99);
    const double tickFlood = Percentile(program.tickPeriods[kFlood], 0.99);
    std::printf("control tick period, 99th percentile (ms): at rest %.2f, during the comparison %.2f, "
                "31 clients flooding %.2f\n",
                tickIdle, tickComparison, tickFlood);

    const bool noneLost = our.sequentialLost == 0 && our.sixteen.lost == 0 && our.sixtyFour.lost == 0;
    const bool parallel = our.sixteen.medianUs <= their.sixteen.medianUs && our.sixteen.p99Us <= their.sixteen.p99Us &&
                          our.sixtyFour.medianUs <= their.sixtyFour.medianUs &&
                          our.sixtyFour.p99Us <= their.sixtyFour.p99Us;
    const bool sequential = our.medianUs <= 0.9 * their.medianUs;
    const bool tick = tickComparison <= tickIdle + 1.0 && tickFlood <= tickIdle + 1.0;
    std::printf("Goals: sequential median at most 0.9 x rotctld's: %s; 16 and 64 clients, median and 99th "
                "percentile at most rotctld's: %s; tick p99 within 1 ms of rest: %s; no reply lost: %s\n",
                sequential ? "met" : "NOT met", parallel ? "met" : "NOT met", tick ? "met" : "NOT met",
                noneLost ? "met" : "NOT met");
    return sequential && parallel && tick && noneLost ? 0 : 1;
}
