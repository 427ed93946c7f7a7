// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the main window with slot 1 driven through Hamlib's GS-232A model
// against the controller simulator on a pseudo-terminal, and slots 2 to 4
// on the simulated card, for a while (60 s by default, or the seconds given
// as the first argument). Slot 1 is kept turning: every 8 s it is sent to
// the far side. Reports the control-tick period (median, 99th percentile,
// maximum) and the longest time the UI thread spent in a controller call.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "app/Heartbeat.h"
#include "control/RotorControl.h"
#include "io/HamlibController.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "ui/MainWindow.h"

// The simulator runs as a child process, while the window, its drives and the timers share one
// event loop. Two wrappers sit in the drives' path, TimedPorts before the card and TimedLink
// before the controller; both forward their calls and record into one shared TickStamps. Timers
// command the turns, sample whether slot 1 is turning and end the run. Once the loop returns, the
// child is killed and the gaps between stamps become the tick figures.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One time stamp per control tick: the tick reads either the card (slots 2
// to 4) or the controller's reading (slot 1); other readers (the status
// display) come between ticks and are not stamped.
struct TickStamps {
    const zrk::RotorDrives* drives = nullptr;
    uint32_t lastTick = 0;
    std::vector<Clock::time_point> stamps;
    void Stamp() {
        // The drives' tick counter tells ticks apart: three reads while it stands at 7 leave one
        // stamp, taken at the first of them. Reads while it is still 0 leave none, since lastTick
        // starts at 0.
        if (drives->ticks == lastTick) return;
        lastTick = drives->ticks;
        stamps.push_back(Clock::now());
    }
};

class TimedPorts final : public zrk::PortIo {
public:
    TimedPorts(zrk::PortIo& inner, TickStamps& stamps) : inner_(inner), stamps_(stamps) {}
    uint8_t ReadByte(uint16_t address, int slot) override {
        stamps_.Stamp();
        return inner_.ReadByte(address, slot);
    }
    void WriteByte(uint16_t address, uint8_t value) override { inner_.WriteByte(address, value); }

private:
    zrk::PortIo& inner_;
    TickStamps& stamps_;
};

// Times every call the UI thread makes into the controller.
class TimedLink final : public zrk::ControllerLink {
public:
    TimedLink(zrk::ControllerLink& inner, TickStamps& stamps) : inner_(inner), stamps_(stamps) {}
    void MoveTo(double degrees) override { Timed([&] { inner_.MoveTo(degrees); }); }
    void Stop() override { Timed([&] { inner_.Stop(); }); }
    void TurnEnded() override { Timed([&] { inner_.TurnEnded(); }); }
    zrk::ControllerReading Reading() const override {
        // Stamped before the timed call, so the stamp marks when the tick asked, not when the
        // controller answered.
        stamps_.Stamp();
        zrk::ControllerReading r;
        Timed([&] { r = inner_.Reading(); });
        return r;
    }
    // Forwarded outside Timed, so it adds to neither calls nor longestCallUs.
    std::string Problem() const override { return inner_.Problem(); }
    // Mutable because Reading() is const and still has to record its time.
    mutable double longestCallUs = 0;
    mutable long calls = 0;

private:
    template <class F>
    void Timed(F f) const {
        const auto start = Clock::now();
        f();
        longestCallUs = std::max(longestCallUs, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ++calls;
    }
    zrk::ControllerLink& inner_;
    TickStamps& stamps_;
};

// Nearest rank on a sorted copy, so the caller keeps its order of time. With ten values, 0.5 gives
// index 5 (4.5 + 0.5) and 0.99 gives index 9 (9.41 cut off). `v` must not be empty, as size() - 1
// would wrap; main returns before calling it without periods.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QApplication app(argc, argv);

    // The controller simulator, turning 6 degrees a second like a real rotator.
    char dir[] = "/tmp/zrk-hamlib-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string link = std::string(dir) + "/ttyGS232A";
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string simulator = GS232A_SIM_PATH;
    char* simArgs[] = {simulator.data(), const_cast<char*>(link.c_str()), const_cast<char*>("30"),
                       const_cast<char*>("6"), nullptr};
    pid_t simPid = -1;
    if (posix_spawn(&simPid, simArgs[0], &actions, nullptr, simArgs, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", simArgs[0]);
        return 1;
    }
    close(out[1]);
    char ready[256] = {};
    if (read(out[0], ready, sizeof ready - 1) <= 0) return 1;

    zrk::RotorTable table;
    const char* names[] = {"GS-232A", "Two", "Three", "Four"};
    for (int n = 1; n <= 4; ++n) {
        auto& s = table.Slot(n);
        s.Name = names[n - 1];
        s.Enabled = true;
        s.RotationRange = 360;
        s.Smooth = 1;
        s.MinimumDelta = 3;
        s.ReverseControl = false;
    }
    auto& ctl = table.Slot(1);
    ctl.Drive = zrk::DriveKind::Hamlib;
    ctl.HamlibModel = 601;
    ctl.HamlibDevice = link;
    ctl.HamlibSpeed = 9600;
    zrk::BuildCalibration(table);

    zrk::HamlibControllers controllers;
    TickStamps stamps;
    zrk::SimulatedCard card(table.InputPort, table.OutputPort, table.InitPort);
    card.SetLogLimit(0);
    TimedPorts ports(card, stamps);
    zrk::ProgramDrives drives(table, ports, &controllers);
    drives.Configure(table);
    stamps.drives = &drives;
    TimedLink timed(*controllers.LinkFor(1), stamps);
    drives.Controller(1).Attach(&timed);

    zrk::MainWindowServices services;
    services.simulatedCard = true;
    zrk::Heartbeat heartbeat(table, drives);
    zrk::TForm1 window(heartbeat, services);
    window.FormCreate();
    window.show();

    bool farSide = false;
    int turnsStarted = 0;
    auto step = [&] {
        int16_t r = 0;
        uint16_t o, i;
        farSide = !farSide;
        zrk::RotorCommand(table, 1, zrk::kMove, farSide ? 330 : 30, r, o, i);
        if (r != -1) ++turnsStarted;
        zrk::RotorCommand(table, uint8_t(2 + turnsStarted % 3), zrk::kMove, uint16_t(farSide ? 300 : 60), r, o, i);
    };
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, step);
    mover.start(8000);
    QTimer::singleShot(500, step);

    long turningTicks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (table.Slot(1).TurnLeft || table.Slot(1).TurnRight) ++turningTicks;
    });
    watch.start(110);

    QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    app.exec();
    drives.Controller(1).Attach(nullptr);
    kill(simPid, SIGKILL);
    waitpid(simPid, nullptr, 0);
    unlink(link.c_str());
    rmdir(dir);

    std::vector<double> periods;
    for (size_t i = 1; i < stamps.stamps.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(stamps.stamps[i] - stamps.stamps[i - 1]).count());
    if (periods.empty()) {
        std::fprintf(stderr, "no ticks\n");
        return 1;
    }
    const double median = Percentile(periods, 0.5), p99 = Percentile(periods, 0.99);
    std::printf("ticks: %zu in %d s; slot 1 turning in %.0f %% of the run (%d turns)\n", periods.size() + 1, seconds,
                std::min(100.0, 100.0 * double(turningTicks) * 0.110 / seconds), turnsStarted);
    std::printf("tick period ms: median %.3f  p99 %.3f  max %.3f  (p99 - median %.3f)\n", median, p99,
                *std::max_element(periods.begin(), periods.end()), p99 - median);
    std::printf("controller calls on the UI thread: %ld, longest %.1f us\n", timed.calls, timed.longestCallUs);
    return 0;
}
