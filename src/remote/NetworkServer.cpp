// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/NetworkServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>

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

class NetworkServer::Connection : public QObject {
public:
    Connection(QObject* parent, RotorTable& table, int slot, int descriptor)
        : QObject(parent),
          fd(descriptor),
          session(table, slot),
          readable(descriptor, QSocketNotifier::Read, this),
          writable(descriptor, QSocketNotifier::Write, this) {
        writable.setEnabled(false);
    }
    int fd;
    RotctlSession session;
    QSocketNotifier readable;
    QSocketNotifier writable;
    std::string pending;  // replies the system would not take yet
    bool ending = false;  // close once the pending replies are out
    Clock::time_point lastHeard = Clock::now();
};

NetworkServer::NetworkServer(RotorTable& table, QObject* parent) : QObject(parent), table_(table) {}

NetworkServer::~NetworkServer() { Stop(); }

bool NetworkServer::Start(QString* error) {
    Stop();
    if (!table_.NetworkControl) return true;

    const std::optional<QHostAddress> listen =
        ListenAddress(QString::fromStdString(table_.NetworkAddress), error);
    if (!listen) return false;
    const QHostAddress address = *listen;
    if (!address.isLoopback()) {
        const QString where = address == QHostAddress(QHostAddress::Any) ? QStringLiteral(":: (every interface)")
                                                                          : address.toString();
        std::fprintf(stderr,
                     "zerodida: network control listens on %s: other machines can reach it and turn the "
                     "rotators\n",
                     where.toLocal8Bit().constData());
    }

    QStringList problems;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!table_.Slot(slot).Enabled) continue;
        const int port = table_.NetworkPort + 2 * (slot - 1);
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
        servers_[static_cast<size_t>(slot - 1)] = server;
    }
    if (problems.isEmpty()) return true;
    if (error)
        *error = QStringLiteral("Network control cannot listen on %1 for %2.")
                     .arg(address.toString(), problems.join(QStringLiteral("; ")));
    return false;
}

void NetworkServer::Stop() {
    while (!clients_.empty()) Close(*clients_.begin()->second);
    for (auto*& server : servers_) {
        delete server;
        server = nullptr;
    }
}

std::optional<QHostAddress> NetworkServer::ListenAddress(const QString& given, QString* error) {
    QString text = given.trimmed();
    const auto refuse = [&] {
        if (error) *error = QStringLiteral("Network control: \"%1\" is not an IP address.").arg(given.trimmed());
        return std::nullopt;
    };
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return QHostAddress(QHostAddress::LocalHost);
    // Brackets, as in a URL, around an IPv6 address only.
    const bool bracketed = text.size() > 2 && text.startsWith(u'[') && text.endsWith(u']');
    if (bracketed) text = text.mid(1, text.size() - 2);

    if (!text.contains(u':')) {
        if (bracketed) return refuse();
        // Only the four-part dotted form: inet_aton would also take "0",
        // "127.1" or "2130706433", and read "010" as octal.
        static const QRegularExpression quad(
            QStringLiteral("^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})$"));
        const QRegularExpressionMatch parts = quad.match(text);
        if (!parts.hasMatch()) return refuse();
        for (int i = 1; i <= 4; ++i)
            if (parts.captured(i).toInt() > 255) return refuse();
        return QHostAddress(text);
    }
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol) return refuse();
    // Qt binds "::" to IPv6 alone; Any is both, as trackers on IPv4 expect.
    if (address == QHostAddress(QHostAddress::AnyIPv6)) return QHostAddress(QHostAddress::Any);
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4);
    return address;
}

int NetworkServer::MaxClientsPerPort() const {
    return std::clamp<int>(table_.NetworkMaxClients, kFewestClientsPerPort, kMostClientsPerPort);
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
    Connection* idlest = nullptr;
    for (const auto& [other, c] : clients_) {
        if (c->session.Slot() != slot) continue;
        ++served;
        if (idlest == nullptr || c->lastHeard < idlest->lastHeard) idlest = c;
    }
    if (served >= MaxClientsPerPort()) {
        const int port = table_.NetworkPort + 2 * (slot - 1);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - idlest->lastHeard);
        if (idle < evictableIdle_) {
            LogLimited(QStringLiteral("port %1 is full (%2 connections, none idle for %3 s); refused %4")
                           .arg(port)
                           .arg(served)
                           .arg(evictableIdle_.count() / 1000.0)
                           .arg(PeerName(fd)));
            ::close(fd);
            return;
        }
        LogLimited(QStringLiteral("port %1 is full (%2 connections); closed %3, idle for %4 s, to serve %5")
                       .arg(port)
                       .arg(served)
                       .arg(PeerName(idlest->fd))
                       .arg(static_cast<double>(idle.count()) / 1000.0, 0, 'f', 1)
                       .arg(PeerName(fd)));
        Close(*idlest);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Unread replies pile up in `pending`, where they are counted, instead
    // of in a send buffer that the system would grow to megabytes.
    const int sendBuffer = kMaxUnreadReplyBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    auto* c = new Connection(this, table_, slot, fd);
    clients_[fd] = c;
    connect(&c->readable, &QSocketNotifier::activated, this, [this, c] { Receive(*c); });
    connect(&c->writable, &QSocketNotifier::activated, this, [this, c] { SendPending(*c); });
}

void NetworkServer::Receive(Connection& c) {
    std::array<char, kReadChunkBytes> chunk;
    const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
    c.lastHeard = Clock::now();
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        // The client is gone, or has sent all it will: finish its replies.
        c.readable.setEnabled(false);
        c.ending = true;
        if (c.pending.empty()) Close(c);
        return;
    }
    reply_.clear();
    const bool open = c.session.Feed(std::string_view(chunk.data(), static_cast<size_t>(n)), reply_);
    if (!open) {
        c.readable.setEnabled(false);
        c.ending = true;
    }
    if (!reply_.empty()) {
        Send(c, reply_);  // may close the connection
    } else if (c.ending && c.pending.empty()) {
        Close(c);
    }
}

void NetworkServer::Send(Connection& c, const std::string& bytes) {
    size_t sent = 0;
    if (c.pending.empty()) {
        // The usual case: the whole reply in one write.
        const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Close(c);
            return;
        }
        sent = n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (sent < bytes.size()) {
        c.pending.append(bytes, sent, std::string::npos);
        if (c.pending.size() > static_cast<size_t>(kMaxUnreadReplyBytes)) {
            Close(c);  // the client does not read its replies
            return;
        }
        c.writable.setEnabled(true);
    } else if (c.ending) {
        Close(c);
    }
}

void NetworkServer::SendPending(Connection& c) {
    const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Close(c);
        return;
    }
    if (n > 0) c.pending.erase(0, static_cast<size_t>(n));
    if (!c.pending.empty()) return;
    c.writable.setEnabled(false);
    if (c.ending) Close(c);
}

void NetworkServer::Close(Connection& c) {
    c.readable.setEnabled(false);
    c.writable.setEnabled(false);
    clients_.erase(c.fd);
    ::close(c.fd);
    // Not deleted here: this may run inside one of its notifiers' signals.
    c.deleteLater();
}

}  // namespace zrk
