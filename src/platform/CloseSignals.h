// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP as close requests: the handler only writes to a
// pipe; the event loop then runs the given function, which starts the same
// close sequence as the Quit button.
#pragma once

#include <functional>

namespace zrk {

void InstallCloseSignals(std::function<void()> onCloseRequest);

}  // namespace zrk
