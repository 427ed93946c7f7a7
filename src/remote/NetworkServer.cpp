// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/NetworkServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include "remote/ListenHost.h"
#include "remote/ListenerGuard.h"
#include "remote/RotctlProtocol.h"

namespace zrk {
namespace {

// Hands each accepted connection over as a bare descriptor: the server reads
// and writes it itself, with one system call each way per request.
class Listener final : public QTcpServer {
public:
    Listener(QObject* parent, std::function<void(qintptr)> accept) : QTcpServer(parent), accept_(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

private:
    std::function<void(qintptr)> accept_;
};

using Clock = std::chrono::steady_clock;

// The client at the other end of `fd`, for the log.
QString PeerName(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return QStringLiteral("a client");
    QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    const quint16 port = ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port
                                                           : reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    return QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
}

}  // namespace

// One client connection. The session is used on the event loop only; the
// rest belongs to whoever serves it (Worker), except where said.
class NetworkServer::Connection {
public:
    Connection(RotorTable& table, int rotorSlot, int descriptor)
        : fd(descriptor), slot(rotorSlot), peer(PeerName(descriptor)), session(RotctlSession(table, rotorSlot)) {}
    int Slot() const { return slot; }

    const int fd;
    const int slot;
    const QString peer;  // for the log: the descriptor may be closed by then
    LineSession session;
    Worker* worker = nullptr;  // set before it is served, then fixed
    // When it was accepted or last ended a command, since the epoch of the
    // steady clock; read on the event loop as well.
    std::atomic<Clock::rep> lastHeard{Clock::now().time_since_epoch().count()};
    std::string pending;    // replies the system would not take yet
    bool lineHasText = false;  // the line being read holds more than blanks
    bool ending = false;    // close once the pending replies are out
    bool executing = false;  // its bytes are on the event loop: read no more
    bool midLine = false;   // what went to the event loop ended inside a line
    bool closed = false;
    bool awaited = false;   // its reply from the event loop has not come yet
    bool watched = false;   // in the serving thread's epoll set
    uint32_t watchedEvents = 0;  // what it is watched for there
};

// Serves connections: waits on them, reads what arrives and sends the
// replies. Either a thread of its own, which hands each command to the event
// loop and sends the reply that comes back, or the event loop itself, which
// runs what it reads at once: nothing crosses between threads then.
class NetworkServer::Worker {
public:
    Worker(NetworkServer& server, bool onLoop) : server_(server), onLoop_(onLoop) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (onLoop_) {
            notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Turn(); });
            return;
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = nullptr;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
        thread_ = std::thread([this] { Run(); });
    }
    ~Worker() {
        if (!onLoop_) {
            Post([this] { stopping_ = true; });
            thread_.join();
            ::close(wake_);
        }
        notifier_.reset();
        for (auto& [key, c] : mine_) ::close(c->fd);
        ::close(epoll_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // From the event loop: serve `c` from now on.
    void Add(const std::shared_ptr<Connection>& c) {
        Post([this, c] {
            mine_[c.get()] = c;
            Watch(*c);
        });
    }
    // On the event loop, of the worker that runs there: serve `c` no more;
    // another takes it as it is.
    void Release(const std::shared_ptr<Connection>& c) {
        if (c->watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        c->watched = false;
        mine_.erase(c.get());
    }
    // From the event loop: the replies to what connections sent, for this
    // thread to write.
    void Deliver(std::vector<Delivery> replies) {
        Post([this, replies = std::move(replies)] {
            for (const Delivery& d : replies) {
                Answered(*d.connection);
                if (Take(d) && !Send(*d.connection, d.reply)) Close(*d.connection, true);
            }
        });
    }
    // From the event loop: close `c`.
    void CloseSoon(const std::shared_ptr<Connection>& c) {
        Post([this, c] {
            if (!c->closed) Close(*c, false);
        });
    }

private:
    // Runs `task` where the connections are served: at once on the event
    // loop, else on the thread.
    void Post(std::function<void()> task) {
        if (onLoop_) {
            task();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(task));
        }
        posted_ = true;
        // A thread that waits for replies looks for them itself.
        if (polling_) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void RunPosted() {
        posted_ = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.swap(inbox_);
        }
        for (auto& task : tasks_) task();
        tasks_.clear();
    }

    void Run() {
        std::array<epoll_event, 64> events;
        while (!stopping_) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
            for (int i = 0; i < n; ++i) {
                if (events[static_cast<size_t>(i)].data.ptr != nullptr) {
                    Handle(events[static_cast<size_t>(i)]);
                    continue;
                }
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
                RunPosted();
            }
            if (awaited_ > 0) Poll(events);
        }
    }

    // While replies are awaited from the event loop, for kReplyPoll at
    // most: looks for them and for what the connections send without
    // sleeping, so that neither the event loop nor a client has to wake
    // this thread. Ends having told Post to wake it again. Only a few
    // threads look at a time, none on a machine of two cores: a thread
    // that looks holds a core that the event loop and the clients need.
    void Poll(std::array<epoll_event, 64>& events) {
        if (server_.pollers_.fetch_add(1) >= PollersAllowed()) {
            --server_.pollers_;
            return;
        }
        polling_ = true;
        const Clock::time_point until = Clock::now() + kReplyPoll;
        while (awaited_ > 0 && !stopping_ && Clock::now() < until) {
            if (posted_) RunPosted();
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
            for (int i = 0; i < n; ++i) {
                if (events[static_cast<size_t>(i)].data.ptr != nullptr) Handle(events[static_cast<size_t>(i)]);
            }
            // Where threads outnumber the cores, the one that has work runs.
            if (n == 0) sched_yield();
        }
        polling_ = false;
        --server_.pollers_;
        // Posted before Post could see that this thread no longer looks.
        if (posted_) RunPosted();
    }

    // Of the cores this process may run on.
    static int PollersAllowed() {
        static const int allowed = [] {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0
                                  ? CPU_COUNT(&cores)
                                  : static_cast<int>(std::thread::hardware_concurrency());
            return std::max(0, (count - 2) / 2);
        }();
        return allowed;
    }

    // On the event loop, when a connection has something for it: serves
    // what is there, within a budget, so that a flood of clients cannot hold
    // up the tick; what is left keeps the set readable for the next turn.
    void Turn() {
        std::array<epoll_event, 64> events;
        const Clock::time_point until = Clock::now() + kDrainBudget;
        for (;;) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
            for (int i = 0; i < n; ++i) Handle(events[static_cast<size_t>(i)]);
            if (n < static_cast<int>(events.size()) || Clock::now() >= until) return;
        }
    }

    void Handle(const epoll_event& event) {
        const auto it = mine_.find(static_cast<Connection*>(event.data.ptr));
        if (it == mine_.end()) return;  // closed by an earlier event of this round
        const std::shared_ptr<Connection> c = it->second;
        if ((event.events & EPOLLOUT) != 0) SendPending(*c);
        if (!c->closed && (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && !c->executing && !c->ending)
            Receive(c);
    }

    // What the connection waits for: more bytes unless its last ones are
    // still being run or it is ending; room for its pending replies.
    // Waiting for nothing, it leaves the set: a closed peer would otherwise
    // be reported over and over.
    void Watch(Connection& c) {
        epoll_event e{};
        e.events = (c.executing || c.ending ? 0u : uint32_t{EPOLLIN}) | (c.pending.empty() ? 0u : uint32_t{EPOLLOUT});
        e.data.ptr = &c;
        // Most replies leave the set as it was (a poll answered here): no
        // system call then.
        if (c.watched && e.events == c.watchedEvents) return;
        if (e.events == 0) {
            if (c.watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        } else {
            ::epoll_ctl(epoll_, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &e);
        }
        c.watched = e.events != 0;
        c.watchedEvents = e.events;
    }

    // Whether `bytes` end a line that holds a command: only that counts as
    // being heard from, not a blank line a client sends to keep its place.
    static bool EndsACommand(Connection& c, std::string_view bytes) {
        bool ended = false;
        for (const char ch : bytes) {
            if (ch == '\n' || ch == '\r') {
                ended = ended || c.lineHasText;
                c.lineHasText = false;
            } else if (ch != ' ' && ch != '\t' && ch != '\v' && ch != '\f') {
                c.lineHasText = true;
            }
        }
        return ended;
    }

    void Receive(const std::shared_ptr<Connection>& c) {
        std::array<char, kReadChunkBytes> chunk;
        const ssize_t n = ::recv(c->fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) {
            // The client is gone, or has sent all it will: finish its replies.
            c->ending = true;
            if (c->pending.empty()) Close(*c, true);
            else Watch(*c);
            return;
        }
        std::string_view bytes(chunk.data(), static_cast<size_t>(n));
        if (EndsACommand(*c, bytes)) c->lastHeard = Clock::now().time_since_epoch().count();
        // A tracker's poll, answered here from what the tick published.
        if (!c->midLine) {
            std::string_view line = bytes;
            if (line.ends_with("\r\n")) line.remove_suffix(2);
            else if (line.ends_with('\n')) line.remove_suffix(1);
            if (line.size() < bytes.size() && server_.AnswerPublished(c->Slot(), line, quick_)) {
                if (!Send(*c, quick_)) Close(*c, true);
                return;
            }
        }
        c->midLine = bytes.back() != '\n' && bytes.back() != '\r';
        if (onLoop_) {
            const Delivery d = server_.RunCommands(c, bytes);
            if (Take(d) && !Send(*c, d.reply)) Close(*c, true);
            return;
        }
        c->executing = true;
        Watch(*c);
        c->awaited = true;
        ++awaited_;
        server_.Submit(c, bytes);
    }

    // Takes in what came of the bytes `d.connection` sent to the event
    // loop; false when the connection is closed already.
    static bool Take(const Delivery& d) {
        Connection& c = *d.connection;
        if (c.closed) return false;
        c.executing = d.held;
        if (!d.open) c.ending = true;
        return true;
    }

    // Sends a reply in one write where the system takes it. False when the
    // connection is to be closed now: it failed, its client leaves too much
    // unread, or it was ending and all is out.
    bool Send(Connection& c, const std::string& bytes) {
        size_t sent = 0;
        if (c.pending.empty() && !bytes.empty()) {
            const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            sent = n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (sent < bytes.size()) {
            c.pending.append(bytes, sent, std::string::npos);
            // The client does not read its replies.
            if (c.pending.size() > static_cast<size_t>(kMaxUnreadReplyBytes)) return false;
        }
        if (c.ending && c.pending.empty()) return false;
        Watch(c);
        return true;
    }

    void SendPending(Connection& c) {
        const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Close(c, true);
            return;
        }
        if (n > 0) c.pending.erase(0, static_cast<size_t>(n));
        if (c.ending && c.pending.empty() && !c.executing) {
            Close(c, true);
            return;
        }
        Watch(c);
    }

    // `c` waits for the event loop no longer.
    void Answered(Connection& c) {
        if (c.awaited) --awaited_;
        c.awaited = false;
    }

    // `tell`: the event loop does not know yet.
    void Close(Connection& c, bool tell) {
        Answered(c);
        c.closed = true;
        if (c.watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = false;
        ::close(c.fd);
        const auto it = mine_.find(&c);
        if (it == mine_.end()) return;
        // The event loop may hold it no longer; kept alive until it is told,
        // so that no newer connection can take its address meanwhile.
        std::shared_ptr<Connection> self = std::move(it->second);
        mine_.erase(it);
        if (tell)
            QMetaObject::invokeMethod(&server_, [server = &server_, self] { server->Forget(self.get()); },
                                      Qt::QueuedConnection);
    }

    NetworkServer& server_;
    const bool onLoop_;
    int epoll_ = -1;
    int wake_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;  // on the event loop: when the set is readable
    SpinLock mutex_;
    std::vector<std::function<void()>> inbox_;
    std::vector<std::function<void()>> tasks_;  // taken from inbox_, being run
    std::atomic<bool> posted_{false};   // inbox_ holds tasks
    std::atomic<bool> polling_{false};  // Poll looks at inbox_ itself
    int awaited_ = 0;  // commands given to the event loop, not answered yet
    std::map<const Connection*, std::shared_ptr<Connection>> mine_;
    bool stopping_ = false;
    std::string quick_;  // kept to spare an allocation per poll
    std::thread thread_;
};

NetworkServer::NetworkServer(RotorTable& table, const LinkSettings& links, QObject* parent)
    : QObject(parent), table_(table), links_(links) {
    drainWake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    drainNotifier_ = new QSocketNotifier(drainWake_, QSocketNotifier::Read, this);
    connect(drainNotifier_, &QSocketNotifier::activated, this, [this] {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(drainWake_, &count, sizeof count);
        Drain();
    });
}

NetworkServer::~NetworkServer() {
    Stop();
    delete drainNotifier_;
    ::close(drainWake_);
}

void NetworkServer::WakeDrain() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(drainWake_, &one, sizeof one);
}

bool NetworkServer::Start(QString* error) {
    Stop();
    if (!links_.NetworkControl) return true;

    std::string why;
    const std::optional<IpAddress> listen = ListenAddress(NetworkLink::NetworkControl, links_.NetworkAddress, &why);
    if (!listen) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    const QHostAddress address = ToQHostAddress(*listen);
    SayWhereReachable(NetworkLink::NetworkControl, *listen);

    QStringList problems;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!table_.Slot(slot).Enabled) continue;
        const int port = links_.NetworkPort + 2 * (slot - 1);
        if (port < 1 || port > 65535) {
            problems << QStringLiteral("rotor %1: port %2 does not exist").arg(slot).arg(port);
            continue;
        }
        auto* server = new Listener(this, [this, slot](qintptr descriptor) { Accept(slot, descriptor); });
        if (!server->listen(address, static_cast<quint16>(port))) {
            problems << QStringLiteral("rotor %1, port %2: %3").arg(slot).arg(port).arg(server->errorString());
            delete server;
            continue;
        }
        KeepAccepting(*server, QStringLiteral("network control port %1").arg(port));
        servers_[static_cast<size_t>(slot - 1)] = server;
    }
    const bool listening = std::any_of(servers_.begin(), servers_.end(), [](auto* server) { return server != nullptr; });
    // The first serves on the event loop itself.
    for (int i = 0; listening && i <= kServingThreads; ++i) workers_.push_back(std::make_unique<Worker>(*this, i == 0));
    if (problems.isEmpty()) return true;
    if (error)
        *error = QStringLiteral("Network control cannot listen on %1 for %2.")
                     .arg(address.toString(), problems.join(QStringLiteral("; ")));
    return false;
}

void NetworkServer::Stop() {
    for (auto*& server : servers_) {
        delete server;
        server = nullptr;
    }
    workers_.clear();  // closes their connections
    clients_.clear();
    backlog_.clear();
    {
        std::lock_guard lock(requestsMutex_);
        requests_.clear();
    }
    std::lock_guard lock(positionsMutex_);
    positionsPublished_ = false;
}

void NetworkServer::PublishPositions() {
    if (workers_.empty()) return;
    std::array<std::array<std::string, kPublishedLines.size()>, kSlotCount> published;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        for (size_t i = 0; i < kPublishedLines.size(); ++i)
            RotctlExecuteLine(table_, slot, kPublishedLines[i], published[static_cast<size_t>(slot - 1)][i]);
    }
    std::lock_guard lock(positionsMutex_);
    published_.swap(published);
    positionsPublished_ = true;
}

bool NetworkServer::AnswerPublished(int slot, std::string_view line, std::string& reply) {
    const auto at = std::find(kPublishedLines.begin(), kPublishedLines.end(), line);
    if (at == kPublishedLines.end()) return false;
    std::lock_guard lock(positionsMutex_);
    if (!positionsPublished_) return false;
    reply = published_[static_cast<size_t>(slot - 1)][static_cast<size_t>(at - kPublishedLines.begin())];
    return true;
}

void NetworkServer::Submit(const std::shared_ptr<Connection>& c, std::string_view bytes) {
    bool post = false;
    {
        std::lock_guard lock(requestsMutex_);
        requests_.push_back({c, std::string(bytes)});
        post = !drainPosted_;
        drainPosted_ = true;
    }
    if (post) WakeDrain();
}

void NetworkServer::Drain() {
    // Within a budget, so that a flood of clients cannot hold up the tick;
    // the rest waits for the next turn of the event loop. While clients keep
    // sending, what they send is taken in the same turn: the serving threads
    // need not wake the event loop for it.
    const Clock::time_point until = Clock::now() + kDrainBudget;
    Clock::time_point idleUntil = Clock::now() + kDrainLinger;
    for (;;) {
        {
            std::lock_guard lock(requestsMutex_);
            for (auto& r : requests_) backlog_.push_back(std::move(r));
            requests_.clear();
            const Clock::time_point now = Clock::now();
            if (now >= until || (backlog_.empty() && now >= idleUntil)) {
                // Until drainPosted_ is clear, a thread that submits counts
                // on this turn to take its request.
                drainPosted_ = !backlog_.empty();
                if (drainPosted_) WakeDrain();
                return;
            }
        }
        if (backlog_.empty()) continue;
        std::map<Worker*, std::vector<Delivery>> replies;
        while (!backlog_.empty() && Clock::now() < until) {
            Request r = std::move(backlog_.front());
            backlog_.pop_front();
            if (clients_.find(r.connection.get()) == clients_.end()) continue;  // closed meanwhile
            replies[r.connection->worker].push_back(RunCommands(r.connection, r.bytes));
        }
        for (auto& [worker, batch] : replies) worker->Deliver(std::move(batch));
        idleUntil = Clock::now() + kDrainLinger;
    }
}

NetworkServer::Delivery NetworkServer::RunCommands(const std::shared_ptr<Connection>& c, std::string_view bytes) {
    Delivery d{c, {}, true};
    d.open = c->session.Feed(bytes, d.reply);
    d.held = d.open && c->session.Paused();
    if (d.held) ResumeLater(c);
    return d;
}

void NetworkServer::ResumeLater(const std::shared_ptr<Connection>& c) {
    QTimer::singleShot(c->session.PauseLength(), this, [this, weak = std::weak_ptr<Connection>(c)] {
        const std::shared_ptr<Connection> paused = weak.lock();
        if (!paused || clients_.find(paused.get()) == clients_.end()) return;  // closed meanwhile
        Delivery d{paused, {}, true};
        d.open = paused->session.Resume(d.reply);
        d.held = d.open && paused->session.Paused();
        if (d.held) ResumeLater(paused);
        std::vector<Delivery> batch;
        batch.push_back(std::move(d));
        paused->worker->Deliver(std::move(batch));
    });
}

void NetworkServer::Forget(const Connection* c) { clients_.erase(c); }

int NetworkServer::MaxClientsPerPort() const {
    return std::min(std::clamp<int>(links_.NetworkMaxClients, kFewestClientsPerPort, kMostClientsPerPort),
                    ListenerConnectionAllowance());
}

void NetworkServer::LogLimited(const QString& message) {
    const Clock::time_point now = Clock::now();
    if (lastLog_ != Clock::time_point{} && now - lastLog_ < std::chrono::seconds(1)) {
        ++unloggedEvents_;
        return;
    }
    QString line = QStringLiteral("zerodida: network control: ") + message;
    if (unloggedEvents_ > 0) line += QStringLiteral(" (and %1 more not shown)").arg(unloggedEvents_);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    lastLog_ = now;
    unloggedEvents_ = 0;
}

quint16 NetworkServer::ListeningPort(int slot) const {
    const QTcpServer* server = slot >= 1 && slot <= kSlotCount ? servers_[static_cast<size_t>(slot - 1)] : nullptr;
    return server != nullptr ? server->serverPort() : quint16{0};
}

void NetworkServer::Accept(int slot, qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    int served = 0;
    std::shared_ptr<Connection> idlest;
    for (const auto& [key, c] : clients_) {
        if (c->Slot() != slot) continue;
        ++served;
        if (!idlest || c->lastHeard < idlest->lastHeard) idlest = c;
    }
    if (served >= MaxClientsPerPort()) {
        const int port = links_.NetworkPort + 2 * (slot - 1);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now() - Clock::time_point(Clock::duration(idlest->lastHeard.load())));
        if (idle < evictableIdle_) {
            LogLimited(QStringLiteral("port %1 is full (%2 connections, none idle for %3 s); refused %4")
                           .arg(port)
                           .arg(served)
                           .arg(static_cast<double>(evictableIdle_.count()) / 1000.0)
                           .arg(PeerName(fd)));
            ::close(fd);
            return;
        }
        LogLimited(QStringLiteral("port %1 is full (%2 connections); closed %3, idle for %4 s, to serve %5")
                       .arg(port)
                       .arg(served)
                       .arg(idlest->peer)
                       .arg(static_cast<double>(idle.count()) / 1000.0, 0, 'f', 1)
                       .arg(PeerName(fd)));
        clients_.erase(idlest.get());
        idlest->worker->CloseSoon(idlest);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Unread replies pile up in `pending`, where they are counted, instead
    // of in a send buffer that the system would grow to megabytes.
    const int sendBuffer = kMaxUnreadReplyBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    auto c = std::make_shared<Connection>(table_, slot, fd);
    // A lone client is served on the event loop: its commands cross to no
    // other thread. Beside others, every client is served by one of the
    // serving threads, so that their system calls run side by side and do
    // not take the event loop's time: the lone one moves there when the
    // second comes.
    Worker* const onLoop = workers_.front().get();
    const auto threaded = [this] { return workers_[1 + nextWorker_++ % (workers_.size() - 1)].get(); };
    for (const auto& [key, other] : clients_) {
        if (other->worker != onLoop || other->closed) continue;
        onLoop->Release(other);
        other->worker = threaded();
        other->worker->Add(other);
    }
    c->worker = clients_.empty() ? onLoop : threaded();
    clients_[c.get()] = c;
    c->worker->Add(c);
}


}  // namespace zrk
