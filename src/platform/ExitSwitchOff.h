// SPDX-License-Identifier: GPL-3.0-or-later
// The last thing the program does on the way out of an exit that skips the
// close sequence: std::exit (which Qt calls when the X connection breaks),
// quick_exit, and the end of main. While an ExitSwitchOff lives, such an
// exit runs its function once, so that no line stays switched on. Only
// SIGKILL and a crash end the program without it.
#pragma once

#include <functional>

namespace zrk {

class ExitSwitchOff {
public:
    // switchOff runs on the thread that exits, with the rest of the program
    // still in place; it may wait (bounded) for peers to confirm.
    explicit ExitSwitchOff(std::function<void()> switchOff);
    // The objects the function uses go away after this.
    ~ExitSwitchOff();
    ExitSwitchOff(const ExitSwitchOff&) = delete;
    ExitSwitchOff& operator=(const ExitSwitchOff&) = delete;
};

// Runs the switch-off now, once, as an exit would (the terminate handler's
// way out); nothing when none is set or it has run.
void RunExitSwitchOffNow();

}  // namespace zrk
