// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ListenerGuard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>

#include <QTcpServer>
#include <QTimer>

namespace zrk {
namespace {

using Clock = std::chrono::steady_clock;

// Waiting connections closed at one accept error, at most: a bound on the
// time one turn of the event loop gives them.
constexpr int kMostClosedAtOnce = 256;
// Accepting resumes after this when the error cannot be dealt with at once.
constexpr int kResumeDelayMs = 250;
// Time between two messages of one listener on stderr.
constexpr auto kSayEvery = std::chrono::seconds(5);

// The descriptor held for the moment the process has none left (event
// loop only).
int spare = -1;

void TakeSpare() {
    if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

struct Closed {
    int count = 0;
    bool cleared = false;  // none is left waiting, or the bound was reached
};

// Accepts and closes the connections waiting on `listening`, with the spare
// descriptor let go for the purpose.
Closed CloseWaiting(int listening) {
    if (spare >= 0) ::close(spare);
    spare = -1;
    Closed closed;
    while (closed.count < kMostClosedAtOnce) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            closed.cleared = errno == EAGAIN || errno == EWOULDBLOCK;
            break;
        }
        ::close(fd);
        ++closed.count;
    }
    if (closed.count == kMostClosedAtOnce) closed.cleared = true;
    TakeSpare();
    closed.cleared = closed.cleared && spare >= 0;
    return closed;
}

struct Watch {
    QString link;
    Clock::time_point lastSaid{};
    int unsaid = 0;  // events since lastSaid not said

    void Say(const QString& message) {
        const Clock::time_point now = Clock::now();
        if (lastSaid != Clock::time_point{} && now - lastSaid < kSayEvery) {
            ++unsaid;
            return;
        }
        QString line = QStringLiteral("zerodida: %1: %2").arg(link, message);
        if (unsaid > 0) line += QStringLiteral(" (and %1 more not shown)").arg(unsaid);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        lastSaid = now;
        unsaid = 0;
    }
};

}  // namespace

int ListenerConnectionAllowance() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
    const long long open = static_cast<long long>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
    const long long share = (open - kDescriptorsKeptBack) / kListenerShares;
    return static_cast<int>(std::max<long long>(kFewestListenerConnections, share));
}

void KeepAccepting(QTcpServer& server, const QString& link) {
    TakeSpare();
    auto watch = std::make_shared<Watch>();
    watch->link = link;
    QTcpServer* s = &server;
    QObject::connect(s, &QTcpServer::acceptError, s, [s, watch](QAbstractSocket::SocketError error) {
        if (!s->isListening()) return;
        // Qt has paused accepting before it said so.
        if (error == QAbstractSocket::SocketResourceError) {
            const Closed closed = CloseWaiting(static_cast<int>(s->socketDescriptor()));
            watch->Say(QStringLiteral("cannot accept (%1); closed %2 waiting connection(s)")
                           .arg(s->errorString())
                           .arg(closed.count));
            if (closed.cleared) {
                s->resumeAccepting();
                return;
            }
        } else {
            watch->Say(QStringLiteral("cannot accept (%1); trying again").arg(s->errorString()));
        }
        QTimer::singleShot(kResumeDelayMs, s, [s] {
            if (s->isListening()) s->resumeAccepting();
        });
    });
}

}  // namespace zrk
