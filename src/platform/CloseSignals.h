// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT, SIGHUP and every other signal whose default would end
// the program on the spot (SIGQUIT, SIGUSR1, SIGALRM, the real-time
// signals, ...) as close requests: the handler only writes to a pipe; the
// event loop then runs the given function, which starts the same close
// sequence as the Quit button. SIGPIPE is ignored (a write to a closed pipe
// fails instead). The signals of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) keep their default, as does SIGKILL, which cannot be caught.
#pragma once

#include <functional>

namespace zrk {

// Catches the close signals from now on; one that comes before
// InstallCloseSignals waits in the pipe and is taken as a close request
// as soon as the event loop runs. Called at the start, before the card's
// lines are first written, so that no signal ends the program between then
// and the window's close sequence.
void CatchCloseSignals();

// Calls CatchCloseSignals if that has not been done yet.
void InstallCloseSignals(std::function<void()> onCloseRequest);

}  // namespace zrk
