#include "remote/NetworkServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include "remote/RotctlProtocol.h"

namespace zrk {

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
        auto* server = new QTcpServer(this);
        if (!server->listen(address, static_cast<quint16>(port))) {
            problems << QStringLiteral("rotor %1, port %2: %3").arg(slot).arg(port).arg(server->errorString());
            delete server;
            continue;
        }
        connect(server, &QTcpServer::newConnection, this, [this, slot] { AcceptClients(slot); });
        servers_[static_cast<size_t>(slot - 1)] = server;
    }
    if (problems.isEmpty()) return true;
    if (error)
        *error = QStringLiteral("Network control cannot listen on %1 for %2.")
                     .arg(address.toString(), problems.join(QStringLiteral("; ")));
    return false;
}

void NetworkServer::Stop() {
    for (auto& [socket, session] : clients_) {
        socket->disconnect(this);
        socket->abort();
    }
    clients_.clear();
    // Each server owns the sockets it accepted.
    for (auto*& server : servers_) {
        delete server;
        server = nullptr;
    }
}

quint16 NetworkServer::ListeningPort(int slot) const {
    const QTcpServer* server = slot >= 1 && slot <= kSlotCount ? servers_[static_cast<size_t>(slot - 1)] : nullptr;
    return server != nullptr ? server->serverPort() : quint16{0};
}

void NetworkServer::AcceptClients(int slot) {
    QTcpServer* server = servers_[static_cast<size_t>(slot - 1)];
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        int served = 0;
        for (const auto& [other, session] : clients_) served += session->Slot() == slot ? 1 : 0;
        if (served >= kMaxClientsPerPort) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadChunkBytes);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Unread replies pile up in our buffer, where they can be counted,
        // instead of in a send buffer the system grows to megabytes.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int{kMaxUnreadReplyBytes});
        clients_.emplace(socket, std::make_unique<RotctlSession>(table_, slot));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        if (socket->bytesAvailable() > 0) Serve(socket);
    }
}

void NetworkServer::Serve(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    std::array<char, kReadChunkBytes> chunk;
    const qint64 n = socket->read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (n <= 0) return;

    reply_.clear();
    const bool open = it->second->Feed(std::string_view(chunk.data(), static_cast<size_t>(n)), reply_);
    if (!reply_.empty()) {
        // The replies of one turn go out together, each whole: clients such
        // as Gpredict read a reply with a single receive.
        socket->write(reply_.data(), static_cast<qint64>(reply_.size()));
        socket->flush();
    }
    if (!open) {
        socket->disconnectFromHost();  // after the replies already written
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    if (socket->bytesToWrite() > kMaxUnreadReplyBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            this, [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard) Serve(guard);
            },
            Qt::QueuedConnection);
    }
}

void NetworkServer::Drop(QTcpSocket* socket) {
    clients_.erase(socket);
    socket->deleteLater();
}

}  // namespace zrk
