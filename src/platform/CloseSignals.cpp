// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CloseSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace zrk {
namespace {

// Hands signals over to the Qt event loop through a non-blocking pipe whose two descriptors are
// the shared state. The handler only writes a byte; a notifier on the read end later runs the
// callback outside signal context. The pipe must exist before any handler is installed, and a read
// end below 0 means that none is.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void CatchCloseSignals() {
    if (g_pipe[0] >= 0) return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                    SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS})
        sigaction(sig, &sa, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void InstallCloseSignals(std::function<void()> onCloseRequest) {
    CatchCloseSignals();
    if (g_pipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onCloseRequest = std::move(onCloseRequest)] {
        char buffer[64];
        // Reads until the pipe is empty, so signals waiting together give one request.
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        onCloseRequest();
    });
}

}  // namespace zrk
