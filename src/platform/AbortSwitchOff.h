// SPDX-License-Identifier: GPL-3.0-or-later
// The way out of an abort: SIGABRT (std::abort, a failed assertion, the
// C library's heap checks) and std::terminate (an exception nobody caught,
// std::bad_alloc among them). A terminate first runs the exit switch-off
// (ExitSwitchOff.h), with every link, as std::exit does. The SIGABRT handler
// can rely on nothing but the card's port writes, so it switches the card's
// lines off through a function that does only that, then lets the abort go
// on (exit status 134). A rack or a controller is not reached there: the
// process may have been stopped holding any lock.
#pragma once

namespace zrk {

// The card's lines off: idle bytes to the output port, nothing that takes
// a lock or allocates. context is given back to it.
using CardLinesOff = void (*)(void* context);

// Installs the terminate handler and the SIGABRT handler. cardLinesOff runs
// at most once, from the handler; null takes the card away again.
void InstallAbortSwitchOff(CardLinesOff cardLinesOff, void* context);

}  // namespace zrk
