// SPDX-License-Identifier: GPL-3.0-or-later
// The UDP links of loggers and SDR programs: the XML rotator protocol
// (UdpControlProtocol.h) and the contest loggers' rotor broadcast
// (N1mmRotorProtocol.h). Each runs on the program's event loop and never
// waits; a flood of datagrams is taken a bounded number per turn of the
// loop, so the window and the control tick keep their pace. Their addresses
// are read as ListenAddress.h says.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"
#include "remote/N1mmRotorProtocol.h"

class QUdpSocket;

namespace zrk {

// Datagrams taken from one socket per turn of the event loop.
constexpr int kDatagramsPerTurn = 32;

// Listens on UdpControlAddress:UdpControlPort for the slot UdpControlRotor;
// answers go to the sender's address on UdpControlPort + 1.
class UdpControlLink : public QObject {
    Q_OBJECT

public:
    UdpControlLink(RotorTable& table, const LinkSettings& links, QObject* parent = nullptr)
        : QObject(parent), table_(table), links_(links) {}
    ~UdpControlLink() override;

    // Does nothing while UdpControl is off. Returns false, with the reason
    // in `error`, when the settings are not usable or the port cannot be bound.
    bool Start(QString* error);
    void Stop();
    quint16 ListeningPort() const;

private:
    void Receive();

    RotorTable& table_;
    const LinkSettings& links_;
    QUdpSocket* socket_ = nullptr;
};

// Listens on N1mmRotorAddress:N1mmRotorPort (shared with other programs on
// the same machine that listen there too) and sends the heading reports to
// N1mmStatusTarget.
class N1mmRotorLink : public QObject {
    Q_OBJECT

public:
    N1mmRotorLink(RotorTable& table, const LinkSettings& links, QObject* parent = nullptr);
    ~N1mmRotorLink() override;

    // Does nothing while N1mmRotor is off. Returns false, with the reason in
    // `error`, when the settings are not usable or the port cannot be bound.
    bool Start(QString* error);
    void Stop();
    quint16 ListeningPort() const;
    // After every control tick: the heading reports that are due go out.
    void AfterTick() { Report(); }

private:
    void Receive();
    void Report();

    RotorTable& table_;
    const LinkSettings& links_;
    N1mmRotorSession session_;
    QUdpSocket* socket_ = nullptr;
    // The reports leave from a socket of their own, bound by the system at
    // the first report: one bound to the listening address (loopback, say)
    // could not reach a logger on another machine.
    QUdpSocket* reportSocket_ = nullptr;
    QHostAddress statusAddress_;
    quint16 statusPort_ = 0;
    QElapsedTimer clock_;
};

}  // namespace zrk
