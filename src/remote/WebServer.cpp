// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WebServer.h"

#include <cstdio>

#include <QFile>
#include <QPointer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "remote/ListenHost.h"
#include "remote/WebPassword.h"

namespace zrk {

struct WebServer::Page {
    std::unique_ptr<QWebSocket> socket;
    std::string origin, host, cookie;
};

namespace {

std::string Text(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

std::string_view MethodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

std::string Resource(const char* name) {
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return Text(file.readAll());
}

}  // namespace

WebServer::WebServer(RotorTable& table, const LinkSettings& links, QObject* parent)
    : QAbstractHttpServer(parent), table_(table), links_(links) {
    checks_.setMaxThreadCount(1);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::TakeSockets);
}

WebServer::WebServer(RotorTable& table, const LinkSettings& links, StationBoard* stations) : WebServer(table, links) {
    stations_ = stations;
}

WebServer::~WebServer() {
    Stop();
    checks_.waitForDone();
}

bool WebServer::Start(QString* error) {
    Stop();
    if (!links_.WebControl) return true;
    std::string why;
    const std::optional<IpAddress> chosen = ListenAddress(NetworkLink::WebPage, links_.WebAddress, &why);
    if (!chosen) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    const QHostAddress address = ToQHostAddress(*chosen);
    const bool loopback = chosen->IsLoopback();
    const bool loginRequired = links_.webLogin == WebLogin::Always || !loopback;
    if (loginRequired && links_.WebPassword.empty()) {
        if (error)
            *error = QStringLiteral(
                "Web page: a login is needed on %1 and no password is set, so the page is not served. "
                "Set one with: zerodida --set-web-password")
                         .arg(address.toString());
        return false;
    }
    const bool wantTls = !links_.WebCertificate.empty() || !links_.WebKey.empty();
    QSslConfiguration tlsConfiguration = QSslConfiguration::defaultConfiguration();
    if (wantTls) {
        QFile certFile(QString::fromStdString(links_.WebCertificate));
        QFile keyFile(QString::fromStdString(links_.WebKey));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("Web page: WebCertificate and WebKey must both name readable PEM files.");
            return false;
        }
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        }
        if (certificate.isNull() || key.isNull()) {
            if (error) *error = QStringLiteral("Web page: WebCertificate or WebKey holds no PEM certificate or key.");
            return false;
        }
        tlsConfiguration.setLocalCertificate(certificate);
        tlsConfiguration.setPrivateKey(key);
        tlsConfiguration.setProtocol(QSsl::SecureProtocols);
    }
    tls_ = wantTls;
    WebGate::Options options;
    options.loginRequired = loginRequired;
    options.tls = tls_;
    options.stations = stations_;
    const std::string stored = links_.WebPassword;
    options.page = Resource(":/web/index.html");
    std::string form = Resource(":/web/login.html");
    const std::string mark = "<!--clear-->";
    if (const size_t at = form.find(mark); at != std::string::npos) {
        form.replace(at, mark.size(),
                     !tls_ && !loopback ? "<p class=\"warn\">This page is not encrypted: the password travels in clear.</p>"
                                        : "");
    }
    options.loginForm = form;
    gate_ = std::make_unique<WebGate>(table_, std::move(options));
    gate_->SetPresets(presets_);
    // The server made here, not by listen(), so that the reason a port
    // cannot be had reaches the operator.
    std::unique_ptr<QTcpServer> server;
    if (tls_) {
        auto tlsServer = std::make_unique<QSslServer>();
        tlsServer->setSslConfiguration(tlsConfiguration);
        server = std::move(tlsServer);
    } else {
        server = std::make_unique<QTcpServer>();
    }
    if (!server->listen(address, links_.WebPort)) {
        gate_.reset();
        if (error)
            *error = QStringLiteral("Web page: cannot listen on %1 port %2: %3.")
                         .arg(address.toString())
                         .arg(links_.WebPort)
                         .arg(server->errorString());
        return false;
    }
    port_ = server->serverPort();
    bind(server.release());
    SayWhereReachable(NetworkLink::WebPage, *chosen);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    std::fprintf(stderr, "zerodida: the web page is served on %s://%s%s%s:%u/%s\n", tls_ ? "https" : "http",
                 v6 ? "[" : "", address.toString().toLocal8Bit().constData(), v6 ? "]" : "", unsigned{port_},
                 loginRequired ? " (login required)" : "");
    if (!tls_ && !loopback)
        std::fprintf(stderr, "zerodida: the web page is not encrypted: its password travels in clear "
                             "(set WebCertificate and WebKey)\n");
    lastState_.clear();
    return true;
}

void WebServer::SetPresets(std::vector<Preset> presets) {
    if (presets == presets_) return;
    presets_ = std::move(presets);
    if (gate_) gate_->SetPresets(presets_);
    const QString message = QString::fromStdString(PresetsJson(presets_));
    for (auto& page : sockets_) page->socket->sendTextMessage(message);
}

void WebServer::Stop() {
    // Taken out first: an aborted socket says so at once, and its handler
    // looks for it among sockets_.
    std::vector<std::unique_ptr<Page>> pages;
    pages.swap(sockets_);
    for (auto& page : pages) page->socket->abort();
    for (QTcpServer* server : servers()) server->close();
    gate_.reset();
    port_ = 0;
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (!gate_) {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::ServiceUnavailable);
        return true;
    }
    const QByteArray body = request.body();
    const QByteArray contentType = request.value("Content-Type");
    const QByteArray cookie = request.value("Cookie");
    const QByteArray origin = request.value("Origin");
    const QByteArray host = request.value("Host");
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
    WebRequest r;
    r.method = MethodName(request.method());
    r.path = std::string_view(path.constData(), static_cast<size_t>(path.size()));
    r.body = std::string_view(body.constData(), static_cast<size_t>(body.size()));
    r.contentType = std::string_view(contentType.constData(), static_cast<size_t>(contentType.size()));
    r.cookie = std::string_view(cookie.constData(), static_cast<size_t>(cookie.size()));
    r.origin = std::string_view(origin.constData(), static_cast<size_t>(origin.size()));
    r.host = std::string_view(host.constData(), static_cast<size_t>(host.size()));
    r.source = request.remoteAddress().toString().toStdString();
    // A WebSocket upgrade is left to Qt's WebSocket server (by answering
    // nothing) only for the live updates' path, from the page's own origin,
    // with a session where a login is needed; anything else is refused
    // here, before the upgrade.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        if (r.path == "/live" && static_cast<int>(sockets_.size()) < kMostSockets &&
            gate_->MayOpenSocket(r.origin, r.host, r.cookie, WebGate::Clock::now()))
            return true;
        QHttpServerResponder responder = makeResponder(request, socket);
        WebAnswer refused;
        refused.status = 403;
        refused.body = "{\"error\":\"socket_refused\",\"message\":\"Live updates need a login and the page's own origin.\"}";
        Send(responder, refused);
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    const WebAnswer answer = gate_->Handle(r, WebGate::Clock::now());
    if (answer.passwordToCheck) {
        // Slow on purpose: checked on a thread of its own, answered when done.
        auto waiting = std::make_shared<QHttpServerResponder>(std::move(responder));
        const QPointer<QTcpSocket> client(socket);
        checks_.start([this, waiting, client, source = r.source, password = *answer.passwordToCheck,
                       stored = links_.WebPassword] {
            const bool right = CheckWebPassword(password, stored);
            QMetaObject::invokeMethod(
                this,
                [this, waiting, client, source, right] {
                    if (!gate_) return;
                    const WebAnswer finished = gate_->FinishLogin(source, right, WebGate::Clock::now());
                    if (client) Send(*waiting, finished);
                },
                Qt::QueuedConnection);
        });
        return true;
    }
    Send(responder, answer);
    return true;
}

void WebServer::Send(QHttpServerResponder& responder, const WebAnswer& answer) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(answer.contentType));
    responder.writeHeader("Content-Length", QByteArray::number(static_cast<qulonglong>(answer.body.size())));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    // Not no-referrer: with it a browser names the origin of its own form
    // posts "null", and they would be refused as from another site.
    responder.writeHeader("Referrer-Policy", "same-origin");
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'; "
                          "connect-src 'self'; img-src 'self' data:; form-action 'self'; frame-ancestors 'none'");
    for (const auto& [key, value] : answer.headers)
        responder.writeHeader(QByteArray::fromStdString(key), QByteArray::fromStdString(value));
    responder.writeBody(answer.body.data(), static_cast<qint64>(answer.body.size()));
}

void WebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

void WebServer::TakeSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket) continue;
        auto page = std::make_unique<Page>();
        page->origin = socket->origin().toStdString();
        page->host = Text(socket->request().rawHeader("Host"));
        page->cookie = Text(socket->request().rawHeader("Cookie"));
        if (!gate_ || static_cast<int>(sockets_.size()) >= kMostSockets ||
            !gate_->MayOpenSocket(page->origin, page->host, page->cookie, WebGate::Clock::now())) {
            // Refused before a word of the rotors' state is sent.
            QWebSocket* refused = socket.release();
            connect(refused, &QWebSocket::disconnected, refused, &QObject::deleteLater);
            refused->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("login required"));
            QTimer::singleShot(2000, refused, [refused] { refused->abort(); });
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(1024);
        socket->setMaxAllowedIncomingFrameSize(1024);
        QWebSocket* raw = socket.get();
        connect(raw, &QWebSocket::disconnected, this, [this, raw] {
            for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
                if ((*it)->socket.get() == raw) {
                    (*it)->socket.release()->deleteLater();
                    sockets_.erase(it);
                    break;
                }
            }
        });
        page->socket = std::move(socket);
        if (lastState_.empty()) lastState_ = RotorsJson(table_);
        page->socket->sendTextMessage(QString::fromStdString(lastState_));
        page->socket->sendTextMessage(QString::fromStdString(PresetsJson(presets_)));
        sockets_.push_back(std::move(page));
    }
}

void WebServer::AfterTick() {
    if (sockets_.empty() || !gate_) return;
    const auto now = WebGate::Clock::now();
    // A page whose session has ended (logged out, expired) hears no more.
    for (auto it = sockets_.begin(); it != sockets_.end();) {
        if (!gate_->MayOpenSocket((*it)->origin, (*it)->host, (*it)->cookie, now)) {
            QWebSocket* s = (*it)->socket.release();
            connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
            it = sockets_.erase(it);
        } else {
            ++it;
        }
    }
    std::string state = RotorsJson(table_);
    if (state == lastState_) return;
    lastState_ = std::move(state);
    const QString message = QString::fromStdString(lastState_);
    for (auto& page : sockets_) page->socket->sendTextMessage(message);
}

}  // namespace zrk
