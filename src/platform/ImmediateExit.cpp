// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ImmediateExit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/ExitSwitchOff.h"

namespace zrk {
namespace {

// The longest an immediate exit on another thread waits for the main thread
// to begin the switch-off: the main thread may be stuck.
constexpr std::chrono::milliseconds kHandOverWait{3000};

// The process whose immediate exits are covered; a child made by fork (or
// vfork, sharing this memory) has another process id and ends at once.
std::atomic<pid_t> g_coveredProcess{0};

// What the C library's _exit does: ends every thread of the process.
[[noreturn]] void EndProcessNow(int status) {
    for (;;) syscall(SYS_exit_group, status);
}

[[noreturn]] void EndProcess(int status) {
    if (g_coveredProcess.load() == getpid() && ExitSwitchOffPending()) {
        if (!OnExitSwitchOffThread()) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [status] {
                        RunExitSwitchOffNow();
                        EndProcessNow(status);
                    },
                    Qt::QueuedConnection);
                WaitForExitSwitchOffToBegin(kHandOverWait);
            }
        }
        // Runs it here when nobody has begun it; waits while another
        // thread runs it.
        RunExitSwitchOffNow();
    }
    EndProcessNow(status);
}

}  // namespace

void CoverImmediateExits() { g_coveredProcess.store(getpid()); }

}  // namespace zrk

// The program's own immediate exits, in place of the C library's (the
// program file exports them, so that the libraries' calls reach them too).
extern "C" [[noreturn]] void _exit(int status) { zrk::EndProcess(status); }
extern "C" [[noreturn]] void _Exit(int status) noexcept { zrk::EndProcess(status); }
