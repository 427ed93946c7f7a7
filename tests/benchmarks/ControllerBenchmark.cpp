// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated GS-232A controller as the program runs it: the terminal on
// the event loop, the control tick every 110 ms over the simulated card,
// one slot (BreakTime 1 tick). A client on another thread writes "Maaa" to
// the terminal at a random point of the tick's period and waits for the
// card's lines; the time from the write to the brake line and to the motor
// line is measured, then the rotor is stopped and comes to rest before the
// next move. Then the tick period with the terminal quiet and while a
// client floods it with bytes that are no command, which must turn nothing.
//
//   controller_benchmark [MOVES]   (default 100)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "benchmarks/BenchmarkLoop.h"
#include "support/CardTick.h"
#include "support/RotorFixtures.h"
#include "control/RotorControl.h"
#include "platform/SimulatedCard.h"
#include "remote/ControllerPort.h"

namespace {

using zrk::bench::OffLoop;
using zrk::bench::Percentile;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t Now() { return Clock::now().time_since_epoch().count(); }

struct Program {
    zrk::RotorTable table;
    zrk::LinkSettings links;
    zrk::SimulatedCard card{436, 438, 439};
    QTimer tick;
    zrk::ControllerPort port{table, links};
    std::atomic<int64_t> brakeReleasedAt{0};
    std::atomic<int64_t> motorOnAt{0};
    std::atomic<bool> atRest{true};
    std::atomic<bool> everTurned{false};
    std::vector<double> tickGapsMs;
    int64_t lastTick = 0;

    Program() {
        zrk::test::EnableWithFileDefaults(table, 1, "Azimuth");
        table.Slot(1).BreakTime = 1;
        card.Rotator(1).positionDeg = 180;
        card.SetLogLimit(0);
        card.SetLineObserver([this](int slot, const zrk::SimulatedRotator& r) {
            if (slot != 1) return;
            if (r.brakeReleased && brakeReleasedAt.load() == 0) brakeReleasedAt = Now();
            if ((r.left || r.right) && motorOnAt.load() == 0) motorOnAt = Now();
            if (r.left || r.right) everTurned = true;
            atRest = !r.brakeReleased && !r.left && !r.right;
        });
        links.ControllerEmulation = zrk::EmulatedController::Gs232a;
        links.ControllerEmulationRotor = 1;
        zrk::BuildCalibration(table);
        port.Start();
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(110);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const int64_t now = Now();
            if (lastTick != 0) tickGapsMs.push_back(Millis(Clock::duration(now - lastTick)));
            lastTick = now;
            zrk::test::CardTick(table, card);
        });
        tick.start();
    }
};

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return condition();
}

void WriteAll(int fd, const std::string& bytes, const std::function<bool()>& stop = [] { return false; }) {
    size_t written = 0;
    char drain[4096];
    while (written < bytes.size() && !stop()) {
        pollfd p{fd, POLLOUT | POLLIN, 0};
        ::poll(&p, 1, 100);
        while (::read(fd, drain, sizeof drain) > 0) {
        }
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
    }
}

struct TickFigures {
    double medianMs, p99Ms, maxMs;
};

TickFigures TickPeriod(Program& program, const std::function<void()>& during, int seconds) {
    QMetaObject::invokeMethod(&program.tick, [&program] { program.tickGapsMs.clear(); }, Qt::BlockingQueuedConnection);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) during();
    std::vector<double> gaps;
    QMetaObject::invokeMethod(&program.tick, [&] { gaps = program.tickGapsMs; }, Qt::BlockingQueuedConnection);
    return {Percentile(gaps, 0.5), Percentile(gaps, 0.99), gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end())};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    Program program;
    if (program.port.DevicePath().empty()) return 2;

    std::vector<double> toBrakeMs, toMotorMs;
    int missed = 0;
    TickFigures quiet{}, flooded{};
    size_t floodBytes = 0;
    bool floodTurned = false;
    OffLoop(app, [&] {
        const int fd = ::open(program.port.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        WaitUntil([] { return false; }, 500);  // the first readings
        // Each command at a random point of the tick's period, as a client's
        // commands come.
        std::mt19937 phase(7);
        for (int i = 0; i < moves; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(phase() % 110000));
            program.brakeReleasedAt = 0;
            program.motorOnAt = 0;
            const char* command = i % 2 == 0 ? "M060\r" : "M300\r";
            const int64_t sent = Now();
            WriteAll(fd, command);
            if (!WaitUntil([&] { return program.motorOnAt.load() != 0; }, 2000)) {
                ++missed;
            } else {
                toBrakeMs.push_back(Millis(Clock::duration(program.brakeReleasedAt.load() - sent)));
                toMotorMs.push_back(Millis(Clock::duration(program.motorOnAt.load() - sent)));
            }
            WriteAll(fd, "S\r");
            WaitUntil([&] { return program.atRest.load(); }, 3000);
        }

        quiet = TickPeriod(program, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, 5);
        // Random bytes without a line end, then lines that are no command.
        std::string garbage;
        std::mt19937 random(18);
        for (int i = 0; i < 1 << 20; ++i) {
            const char c = static_cast<char>(random() % 256);
            garbage.push_back(c == '\r' || c == '\n' ? 'x' : c);
        }
        for (int i = 0; i < 50000; ++i) garbage += "M999\rW1 2 3\rAZ100\r\x01\xff\r";
        program.everTurned = false;
        flooded = TickPeriod(program, [&] {
            WriteAll(fd, garbage);
            floodBytes += garbage.size();
        }, 5);
        floodTurned = program.everTurned.load();
        ::close(fd);
    });
    program.port.Stop();

    std::printf("GS-232A \"Maaa\" on the terminal to the card's lines, %d moves (tick 110 ms, BreakTime 1):\n", moves);
    std::printf("  to the brake line:  median %6.1f ms, 99th percentile %6.1f ms\n", Percentile(toBrakeMs, 0.5),
                Percentile(toBrakeMs, 0.99));
    std::printf("  to the motor line:  median %6.1f ms, 99th percentile %6.1f ms\n", Percentile(toMotorMs, 0.5),
                Percentile(toMotorMs, 0.99));
    std::printf("  moves with no motor line within 2 s: %d\n", missed);
    std::printf("Tick period, terminal quiet:   median %6.1f ms, 99th percentile %6.1f ms, maximum %6.1f ms\n",
                quiet.medianMs, quiet.p99Ms, quiet.maxMs);
    std::printf("Tick period, terminal flooded: median %6.1f ms, 99th percentile %6.1f ms, maximum %6.1f ms"
                " (%.1f MiB of non-commands)\n",
                flooded.medianMs, flooded.p99Ms, flooded.maxMs, double(floodBytes) / (1 << 20));
    std::printf("  a motor line came on during the flood: %s\n", floodTurned ? "YES" : "no");
    return missed == 0 && !floodTurned ? 0 : 1;
}
