// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/NetworkServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <QHostAddress>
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
};

NetworkServer::NetworkServer(RotorTable& table, QObject* parent) : QObject(parent), table_(table) {}

NetworkServer::~NetworkServer() { Stop(); }

bool NetworkServer::Start(QString* error) {
    Stop();
    if (!table_.NetworkControl) return true;

    const QString text = QString::fromStdString(table_.NetworkAddress).trimmed();
    QHostAddress address;
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(text)) {
        if (error) *error = QStringLiteral("Network control: \"%1\" is not an IP address.").arg(text);
        return false;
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

quint16 NetworkServer::ListeningPort(int slot) const {
    const QTcpServer* server = slot >= 1 && slot <= kSlotCount ? servers_[static_cast<size_t>(slot - 1)] : nullptr;
    return server != nullptr ? server->serverPort() : quint16{0};
}

void NetworkServer::Accept(int slot, qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    int served = 0;
    for (const auto& [other, c] : clients_) served += c->session.Slot() == slot ? 1 : 0;
    if (served >= kMaxClientsPerPort) {
        ::close(fd);
        return;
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
