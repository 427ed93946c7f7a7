// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

#include <signal.h>
#include <sys/types.h>

// Sends a signal to a started child. A QProcess that is not running reports
// process id 0, and kill(0, ...) would signal the whole process group: the
// test runner and every test running beside it.
inline bool SignalProcess(const QProcess& process, int signal) {
    const auto pid = static_cast<pid_t>(process.processId());
    if (pid <= 0) return false;
    return ::kill(pid, signal) == 0;
}
