// SPDX-License-Identifier: GPL-3.0-or-later
// The loggers' UDP links in the main window on the simulated card, as the
// program runs them, over loopback:
//  - datagram -> motor line on: a client sends <PST><AZIMUTH> (and the
//    N1MMRotor turn) at a random point of the tick and times until the card
//    sees the brake released and a motor line on (median, p99, max), then
//    stops the rotor, lets the brake rest and goes again;
//  - the control-tick period at rest, and while a client floods both links
//    with bad datagrams as fast as it can.
//
//   logger_link_benchmark [TURNS] [FLOOD_SECONDS]    (default 40 turns, 10 s)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "TickTiming.h"
#include "app/Heartbeat.h"
#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "remote/LoggerLinks.h"
#include "ui/MainWindow.h"

namespace {

using zrk::bench::Clock;
using zrk::bench::Percentile;
using zrk::bench::TimedPorts;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s n=%-5zu median %8.3f  p99 %8.3f  max %8.3f ms\n", what, ms.size(), Percentile(ms, 0.5),
                Percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

// What the card's lines of slot 1 did last, as the client thread sees it.
struct Lines {
    std::atomic<bool> brakeReleased{false};
    std::atomic<bool> motorOn{false};
    std::atomic<int64_t> releasedAt{0};
    std::atomic<int64_t> motorAt{0};
};

int64_t Now() { return Clock::now().time_since_epoch().count(); }

class Sender {
public:
    Sender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Sender() { ::close(fd_); }
    void Send(uint16_t port, const std::string& d) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }

private:
    int fd_;
};

template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 40;
    const int floodSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    QApplication app(argc, argv);

    zrk::RotorTable table;
    zrk::LinkSettings links;
    auto& s = table.Slot(1);
    s.Name = "HF beam";
    s.Enabled = true;
    s.RotationRange = 360;
    s.Smooth = 0;
    s.MinimumDelta = 3;
    s.BreakTime = 2;
    s.ReverseControl = false;
    zrk::BuildCalibration(table);
    table.AcceptRemote = true;
    links.UdpControl = true;
    links.UdpControlPort = 22000;
    links.N1mmRotor = true;
    links.N1mmRotorPort = 22040;
    links.N1mmStatusTarget = "127.0.0.1:23010";

    zrk::SimulatedCard card(table.InputPort, table.OutputPort, table.InitPort);
    card.SetLogLimit(0);
    card.Rotator(1).speedDegPerSec = 60;
    Lines lines;
    card.SetLineObserver([&lines](int slot, const zrk::SimulatedRotator& r) {
        if (slot != 1) return;
        if (r.brakeReleased && !lines.brakeReleased) lines.releasedAt = Now();
        if ((r.left || r.right) && !lines.motorOn) lines.motorAt = Now();
        lines.brakeReleased = r.brakeReleased;
        lines.motorOn = r.left || r.right;
    });
    TimedPorts ports(card);
    zrk::MainWindowServices services;
    services.simulatedCard = true;
    zrk::ProgramDrives drives(table, ports);
    zrk::Heartbeat heartbeat(table, drives);
    zrk::TForm1 window(heartbeat, services);
    window.FormCreate();
    window.show();
    zrk::UdpControlLink udpControl(table, links);
    zrk::N1mmRotorLink n1mmRotor(table, links);
    heartbeat.SetAfterTick([&n1mmRotor] { n1mmRotor.AfterTick(); });
    QString error;
    if (!udpControl.Start(&error) || !n1mmRotor.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }

    std::vector<double> pstReleased, pstMotor, n1mmReleased, n1mmMotor;
    std::vector<double> quietTicks, floodTicks;
    size_t floodDatagrams = 0;
    std::atomic<bool> failed{false};
    const int brakeTicks = s.BreakTime;
    std::thread client([&] {
        Sender sender;
        // Each datagram at a random point of the tick, not right after the
        // tick that engaged the brake.
        std::mt19937 random(18);
        std::uniform_int_distribution<int> phaseUs(0, 110000);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int i = 0; i < 2 * turns && !failed; ++i) {
            const bool n1mm = i % 2 == 1;
            const int azimuth = (i / 2) % 2 == 0 ? 300 : 60;
            std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
            const int64_t sent = Now();
            if (n1mm) {
                sender.Send(links.N1mmRotorPort, "<N1MMRotor><rotor>HF beam</rotor><goazi>" + std::to_string(azimuth) +
                                                     "</goazi><offset>0</offset><bidirectional>0</bidirectional>"
                                                     "<freqband>14</freqband></N1MMRotor>");
            } else {
                sender.Send(links.UdpControlPort, "<PST><AZIMUTH>" + std::to_string(azimuth) + "</AZIMUTH></PST>");
            }
            if (!WaitUntil([&] { return lines.motorOn.load(); }, 5000)) {
                failed = true;
                break;
            }
            const double released = Ms(Clock::duration(lines.releasedAt - sent));
            const double motor = Ms(Clock::duration(lines.motorAt - sent));
            (n1mm ? n1mmReleased : pstReleased).push_back(released);
            (n1mm ? n1mmMotor : pstMotor).push_back(motor);
            sender.Send(links.UdpControlPort, "<PST><STOP>1</STOP></PST>");
            if (!WaitUntil([&] { return !lines.brakeReleased.load(); }, 5000)) failed = true;
            // The brake rests BreakTime ticks once engaged before it may be
            // released again: the next datagram comes after that, so that
            // what is timed is the link and the tick, not the brake's rest.
            std::this_thread::sleep_for(std::chrono::milliseconds(110 * (brakeTicks + 1)));
        }

        // The tick at rest, then under a flood of bad datagrams on both links.
        QMetaObject::invokeMethod(&app, [&] { ports.reads.clear(); }, Qt::BlockingQueuedConnection);
        std::this_thread::sleep_for(std::chrono::seconds(floodSeconds));
        QMetaObject::invokeMethod(
            &app,
            [&] {
                for (size_t k = 1; k < ports.reads.size(); ++k) quietTicks.push_back(Ms(ports.reads[k] - ports.reads[k - 1]));
                ports.reads.clear();
            },
            Qt::BlockingQueuedConnection);
        const std::string bad[] = {
            "<PST><AZIMUTH>-10</AZIMUTH></PST>",
            "<PST><AZIMUTH>361</AZIMUTH></PST>",
            "<PST><AZIMUTH>abc</AZIMUTH></PST>",
            "<PST><FOO>1</FOO></PST>",
            "<N1MMRotor><rotor>HF beam</rotor><goazi>400</goazi></N1MMRotor>",
            "<N1MMRotor><rotor>nobody</rotor><goazi>20</goazi></N1MMRotor>",
            std::string(60000, '<'),
            std::string(1500, 'x'),
        };
        const auto until = Clock::now() + std::chrono::seconds(floodSeconds);
        while (Clock::now() < until) {
            for (const std::string& d : bad) {
                sender.Send(links.UdpControlPort, d);
                sender.Send(links.N1mmRotorPort, d);
                floodDatagrams += 2;
            }
        }
        QMetaObject::invokeMethod(
            &app,
            [&] {
                for (size_t k = 1; k < ports.reads.size(); ++k) floodTicks.push_back(Ms(ports.reads[k] - ports.reads[k - 1]));
                app.quit();
            },
            Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    if (failed) {
        std::fprintf(stderr, "a turn did not start\n");
        return 1;
    }
    std::printf("slot 1 on the simulated card, BreakTime %d ticks, control tick every 110 ms\n", int{s.BreakTime});
    Print("XML datagram -> brake released", pstReleased);
    Print("XML datagram -> motor line on", pstMotor);
    Print("N1MMRotor datagram -> brake released", n1mmReleased);
    Print("N1MMRotor datagram -> motor line on", n1mmMotor);
    Print("tick period at rest", quietTicks);
    Print("tick period under the flood", floodTicks);
    std::printf("flood: %zu bad datagrams sent in %d s (%.0f a second)\n", floodDatagrams, floodSeconds,
                double(floodDatagrams) / floodSeconds);
    return 0;
}
