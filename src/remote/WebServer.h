// SPDX-License-Identifier: GPL-3.0-or-later
// The web page and its JSON API, served on WebAddress:WebPort by Qt's HTTP
// server on the program's event loop, with live updates over WebSockets.
// What a request may do is decided by WebGate (WebApi.h); this class only
// carries requests and answers between it and the network.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractHttpServer>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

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
    // Connections the port holds at once, live updates among them; fewer
    // where the process may open few descriptors (ListenerGuard.h).
    static constexpr int kMostConnections = kMostSockets + 64;
    // The longest request head taken (request line and header fields); a
    // longer one is answered 431, a longer body (kMaxWebBodyBytes) 413, and
    // the connection is closed, before more of it is kept.
    static constexpr qint64 kMaxHeadBytes = 8 * 1024;
    // A connection that completes no request for this long is closed (a
    // page's live update aside: it only listens).
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};
    // A full port closes the connection idle longest to take a new one, when
    // that one has been idle this long.
    static constexpr std::chrono::milliseconds kEvictableIdle{2000};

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
    // The connections held now, and at most.
    int ConnectionCount();
    int MaxConnections() const;
    // kIdleTimeout and kEvictableIdle unless set (the idle time before Start).
    void SetIdleTimeout(std::chrono::milliseconds idle) { idleTimeout_ = idle; }
    void SetEvictableIdle(std::chrono::milliseconds idle) { evictableIdle_ = idle; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Page;
    using Clock = std::chrono::steady_clock;
    // One connection, as counted here.
    struct Client {
        // Qt's WebSocket server takes a socket with every signal cut: this
        // tells when it is gone.
        QPointer<QTcpSocket> socket;
        // The request being read.
        struct Request {
            qint64 headBytes = 0;
            qint64 bodyBytes = 0;
            bool inHead = true;
            bool headStarted = false;  // blank lines before a request are skipped
            std::string field;         // the header field being read, its beginning
            qint64 announcedBody = 0;  // Content-Length
        } request;
        Clock::time_point lastRequest;  // accepted, or its last request complete
        bool live = false;              // a page's live update: Qt's WebSocket server has it
        bool closing = false;           // refused: the answer is going out
        Clock::time_point closingSince;
        bool gone = false;              // aborted: its descriptor is closed
    };
    void TakeSockets();
    void Send(QHttpServerResponder& responder, const WebAnswer& answer);
    // Before a connection is accepted: whether there is room for it, made
    // by closing the connection idle longest where the port is full.
    bool MakeRoom();
    // A connection accepted (TLS set up): false when it was closed instead.
    bool Admit(QTcpSocket* socket);
    // What arrived on `socket`, counted before Qt's parser keeps it.
    void Count(QTcpSocket* socket);
    // Answers `status` and closes, without reading more.
    void Refuse(QTcpSocket* socket, Client& client, int status);
    // Closes at once; the entry goes when Qt deletes the socket.
    void Cut(QTcpSocket* socket, Client& client);
    // Lets go of the entries whose socket is gone.
    void Forget();
    // Closes the connections idle too long, and the refused ones that
    // still linger.
    void Sweep();
    void Say(const QString& message);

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
    std::unordered_map<QTcpSocket*, Client> clients_;  // every connection accepted and not yet gone
    QTimer sweep_;
    std::chrono::milliseconds idleTimeout_ = kIdleTimeout;
    std::chrono::milliseconds evictableIdle_ = kEvictableIdle;
    Clock::time_point lastSaid_{};
    int unsaid_ = 0;  // refusals since lastSaid_ not said
};

}  // namespace zrk
