// SPDX-License-Identifier: GPL-3.0-or-later
// Network control: one TCP port per enabled rotor slot, speaking the protocol
// of Hamlib's rotctld (RotctlProtocol.h). Runs on the program's event loop and
// never waits: what a client sends is answered as soon as it arrives, the
// replies to it in one write.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "control/RotorTable.h"

class QTcpServer;

namespace zrk {

class NetworkServer : public QObject {
    Q_OBJECT

public:
    // Bounds of NetworkMaxClients, the connections each port serves at once.
    static constexpr int kFewestClientsPerPort = 1;
    static constexpr int kMostClientsPerPort = 1000;
    // A full port closes the connection idle longest to take a new one, when
    // that one has been idle this long: a tracker polls every second or so
    // and so is never the one closed.
    static constexpr std::chrono::milliseconds kEvictableIdle{5000};
    // Bytes taken from one connection per turn of the event loop, so that a
    // busy client cannot hold up the window, the control tick or the others.
    static constexpr int kReadChunkBytes = 4096;
    // Replies a client may leave unread before its connection is closed.
    static constexpr int kMaxUnreadReplyBytes = 64 * 1024;

    NetworkServer(RotorTable& table, QObject* parent = nullptr);
    ~NetworkServer() override;

    // Listens on NetworkAddress, slot n on port NetworkPort + 2 (n - 1), for
    // every enabled slot; does nothing while NetworkControl is off. Returns
    // false, with the reason in `error`, when the address is not usable or a
    // port cannot be bound; the ports that could be bound still serve.
    bool Start(QString* error);
    // Closes every port and connection.
    void Stop();

    // The address NetworkAddress names: a dotted quad (each part 0 to 255,
    // without leading zeros), an IPv6 address (also in brackets), or
    // "localhost". "::" is every interface for IPv4 and IPv6 alike; an
    // IPv4-mapped IPv6 address is taken as its IPv4 address. Nullopt, with
    // the reason in `error`, for anything else.
    static std::optional<QHostAddress> ListenAddress(const QString& text, QString* error);

    // How long a connection must have been idle to be closed for a
    // newcomer on a full port (kEvictableIdle unless set).
    void SetEvictableIdle(std::chrono::milliseconds idle) { evictableIdle_ = idle; }
    int MaxClientsPerPort() const;

    // The port slot (1 to 4) listens on, 0 when it does not listen.
    quint16 ListeningPort(int slot) const;
    int ClientCount() const { return static_cast<int>(clients_.size()); }

private:
    class Connection;
    void Accept(int slot, qintptr descriptor);
    void Receive(Connection& c);
    void Send(Connection& c, const std::string& bytes);
    void SendPending(Connection& c);
    void Close(Connection& c);
    // Says `message` on stderr unless something was said less than a second ago.
    void LogLimited(const QString& message);

    RotorTable& table_;
    std::array<QTcpServer*, kSlotCount> servers_{};
    std::map<int, Connection*> clients_;  // by socket descriptor; children of this
    std::string reply_;                   // kept to spare an allocation per turn
    std::chrono::milliseconds evictableIdle_ = kEvictableIdle;
    std::chrono::steady_clock::time_point lastLog_{};
    int unloggedEvents_ = 0;  // evictions and refusals not said since lastLog_
};

}  // namespace zrk
