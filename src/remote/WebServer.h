// SPDX-License-Identifier: GPL-3.0-or-later
// The web page and its JSON API, served on WebAddress:WebPort by Qt's HTTP
// server on the program's event loop, with live updates over WebSockets.
// What a request may do is decided by WebGate (WebApi.h); this class only
// carries requests and answers between it and the network.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractHttpServer>
#include <QString>
#include <QThreadPool>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"
#include "remote/WebApi.h"

class QHttpServerResponder;
class QWebSocket;

namespace zrk {

class WebServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    // Pages with a live update open at once.
    static constexpr int kMostSockets = 256;

    WebServer(RotorTable& table, const LinkSettings& links, QObject* parent = nullptr);
    // The same, with the other copies on the station bus shown and steered
    // (none: not).
    WebServer(RotorTable& table, const LinkSettings& links, StationBoard* stations);
    ~WebServer() override;

    // Listens as the settings say; does nothing while WebControl is off.
    // Returns false, with the reason in `error`, when the address is not
    // usable, a login is required and no password is set, the TLS files
    // cannot be read, or the port cannot be bound.
    bool Start(QString* error);
    void Stop();
    // The presets the pages offer; given at start and again whenever the
    // operator changes them. Open pages hear of a change at once.
    void SetPresets(std::vector<Preset> presets);
    // After every control tick: the rotors' state to the pages' live
    // updates when it changed, and the pages whose session ended let go.
    void AfterTick();
    quint16 ListeningPort() const { return port_; }
    int SocketCount() const { return static_cast<int>(sockets_.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Page;
    void TakeSockets();
    void Send(QHttpServerResponder& responder, const WebAnswer& answer);

    RotorTable& table_;
    const LinkSettings& links_;
    StationBoard* stations_ = nullptr;
    std::unique_ptr<WebGate> gate_;
    quint16 port_ = 0;
    bool tls_ = false;
    std::vector<std::unique_ptr<Page>> sockets_;
    std::string lastState_;
    std::vector<Preset> presets_;
    // Checks login passwords off the event loop, one at a time.
    QThreadPool checks_;
};

}  // namespace zrk
