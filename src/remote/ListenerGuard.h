// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's TCP listeners (the rotctl ports, the web page) share so
// that a flood of connections on one of them neither stops it for good nor
// silences the others: a cap on the connections one listener holds, taken
// from the process's descriptor limit, and a watch on accepting that keeps
// a descriptor spare for the moment the process has none left.
#pragma once

#include <QString>

class QTcpServer;

namespace zrk {

// Descriptors kept for everything but network clients: the display, the
// session bus, the card, settings and log files, the serving threads.
inline constexpr int kDescriptorsKeptBack = 256;
// The rest is shared out this many ways: the four rotctl ports, the web
// page, and one share never handed out.
inline constexpr int kListenerShares = 6;
// No listener holds fewer connections than this, however low the limit.
inline constexpr int kFewestListenerConnections = 8;

// The connections one listener may hold open at once under the process's
// descriptor limit (the soft RLIMIT_NOFILE) as it is now.
int ListenerConnectionAllowance();

// Keeps `server` accepting through accept errors: Qt stops accepting at any
// error but a passing one, and would never start again. With the process
// out of descriptors, the descriptor kept spare is let go so that the
// connections waiting can be taken and closed at once (their clients hear a
// close instead of waiting, and the listener does not wake over and over
// for them); then accepting resumes. Other errors resume it a moment later.
// `link` names the listener on stderr.
void KeepAccepting(QTcpServer& server, const QString& link);

}  // namespace zrk
