// SPDX-License-Identifier: GPL-3.0-or-later
// The last thing the program does on the way out of an exit that skips the
// close sequence: std::exit (which Qt calls when the X connection breaks),
// quick_exit, the end of main, and the immediate exits of ImmediateExit.h
// (_exit, which Qt's Wayland platform calls when its connection breaks).
// While an ExitSwitchOff lives, such an exit runs its function once, so
// that no line stays switched on. Only SIGKILL and a crash end the program
// without it.
#pragma once

#include <chrono>
#include <functional>

namespace zrk {

class ExitSwitchOff {
public:
    // switchOff runs on the thread that exits, with the rest of the program
    // still in place; it may wait (bounded) for peers to confirm. The thread
    // that makes the ExitSwitchOff is the program's main thread.
    explicit ExitSwitchOff(std::function<void()> switchOff);
    // The objects the function uses go away after this.
    ~ExitSwitchOff();
    ExitSwitchOff(const ExitSwitchOff&) = delete;
    ExitSwitchOff& operator=(const ExitSwitchOff&) = delete;
};

// Runs the switch-off now, once, as an exit would (the terminate handler's
// way out); nothing when none is set or it has run. While it runs on
// another thread, waits until it has run there, so that no exit ends the
// process in the middle of it; an exit from inside the switch-off itself
// returns at once.
void RunExitSwitchOffNow();

// Whether a switch-off is set by this process (not by the process a fork
// copied it from) and has not run yet.
bool ExitSwitchOffPending();
// Whether the calling thread is the one that set the switch-off.
bool OnExitSwitchOffThread();
// Waits, up to `wait`, until the switch-off has begun on some thread (or
// none is pending); whether it has.
bool WaitForExitSwitchOffToBegin(std::chrono::milliseconds wait);

}  // namespace zrk
