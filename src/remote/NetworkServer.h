// SPDX-License-Identifier: GPL-3.0-or-later
// Network control: one TCP port per enabled rotor slot, speaking the protocol
// of Hamlib's rotctld (RotctlProtocol.h). Runs on the program's event loop and
// never waits: what a client sends is answered as soon as it arrives, the
// replies to it in one write.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "control/RotorTable.h"

class QTcpServer;

namespace zrk {

class NetworkServer : public QObject {
    Q_OBJECT

public:
    // Connections served at once on each port; a further one is closed at once.
    static constexpr int kMaxClientsPerPort = 32;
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

    RotorTable& table_;
    std::array<QTcpServer*, kSlotCount> servers_{};
    std::map<int, Connection*> clients_;  // by socket descriptor; children of this
    std::string reply_;                   // kept to spare an allocation per turn
};

}  // namespace zrk
