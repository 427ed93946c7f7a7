// SPDX-License-Identifier: GPL-3.0-or-later
// The immediate exits, _exit and _Exit, which end the process without any
// exit handler: Qt's Wayland platform ends the program with _exit(1) when
// its connection to the compositor breaks, on the main thread or on one of
// its event threads. The program's own definitions of the two take their
// place for every library of the process; once CoverImmediateExits has
// been called they run the exit switch-off (ExitSwitchOff.h) before the
// process ends. One called on another thread hands the switch-off to the
// main thread, where the links live, and waits for it; when the main thread
// has not begun it within a few seconds, the calling thread runs it.
// In a child made by fork, and before the call, they end the process at once.
#pragma once

namespace zrk {

// From now on the immediate exits of this process switch every line off first.
void CoverImmediateExits();

}  // namespace zrk
