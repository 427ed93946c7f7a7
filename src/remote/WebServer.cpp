// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WebServer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include <QFile>
#include <QPointer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "remote/ListenHost.h"
#include "remote/ListenerGuard.h"
#include "remote/WebPassword.h"
#include "remote/WebTls.h"

namespace zrk {

// Carries HTTP requests to the gate and its answers back, and pushes the rotors' state to open
// pages over WebSockets. Start builds a new gate from the settings and then listens; Stop drops
// the gate, and a null gate_ is how the other methods know that nothing is served. An upgrade
// passes the gate's check in handleRequest, again in TakeSockets, and then on each timer tick in
// Update, which is why a page keeps the origin, host and cookie it came with. Everything runs on
// the event loop except the password check, which a worker thread does before handing its result
// back.
struct WebServer::Page {
    std::unique_ptr<QWebSocket> socket;
    std::string origin, host, cookie;
};

namespace {

std::string Text(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

// The views point at string literals, so they stay valid after the return. A method not listed
// becomes "OTHER".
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

// A resource that cannot be opened gives an empty string, not an error.
std::string Resource(const char* name) {
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return Text(file.readAll());
}

// Room for one whole request of the longest taken, and for header fields
// that frame a body sent in chunks; Qt keeps a request in the socket's
// buffer until it is complete, and reads no more once this is full.
constexpr qint64 kReadBufferBytes = 2 * WebServer::kMaxHeadBytes + static_cast<qint64>(kMaxWebBodyBytes);
// Of a header field, as much as is kept to read its name and value.
constexpr size_t kFieldKept = 64;
// A refused connection whose answer has not gone out by then is cut.
constexpr std::chrono::seconds kRefusedLinger{2};

// The TCP or TLS server of the port: asks before it accepts, and hands
// every connection it accepted to `admit` before Qt's HTTP server has it.
template <class Base>
class Listener final : public Base {
public:
    Listener(std::function<bool()> room, std::function<bool(QTcpSocket*)> admit)
        : room_(std::move(room)), admit_(std::move(admit)) {}

    QTcpSocket* nextPendingConnection() override {
        while (QTcpSocket* socket = Base::nextPendingConnection()) {
            if (admit_(socket)) return socket;
        }
        return nullptr;
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (!room_()) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        Base::incomingConnection(descriptor);
    }

private:
    std::function<bool()> room_;
    std::function<bool(QTcpSocket*)> admit_;
};

QString Peer(const QTcpSocket* socket) {
    return QStringLiteral("%1 port %2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// Whether the header field `field` (its beginning) is named `name`
// (lower case, with its colon); `value` is what follows.
bool FieldNamed(const std::string& field, std::string_view name, std::string_view& value) {
    if (field.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(field[i])) != name[i]) return false;
    }
    value = std::string_view(field).substr(name.size());
    return true;
}

}  // namespace

WebServer::WebServer(RotorTable& table, const LinkSettings& links, QObject* parent)
    : QAbstractHttpServer(parent), table_(table), links_(links) {
    checks_.setMaxThreadCount(1);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::TakeSockets);
    connect(&sweep_, &QTimer::timeout, this, &WebServer::Sweep);
}

WebServer::WebServer(RotorTable& table, const LinkSettings& links, StationBoard* stations) : WebServer(table, links) {
    stations_ = stations;
}

WebServer::~WebServer() {
    Stop();
    // A running check still uses `this` to post its result, so the object must outlive it. Results
    // already posted but not yet delivered are dropped by Qt along with their receiver.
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
    // As the operator wrote it, not as Qt shows it: Qt names "::" 0.0.0.0.
    const QString place = QString::fromStdString(ListenPlace(*chosen));
    const bool loopback = chosen->IsLoopback();
    const bool loginRequired = links_.webLogin == WebLogin::Always || !loopback;
    if (loginRequired && links_.WebPassword.empty()) {
        if (error)
            *error = QStringLiteral(
                "Web page: a login is needed on %1 and no password is set, so the page is not served. "
                "Set one with: zerodida --set-web-password")
                         .arg(place);
        return false;
    }
    const bool wantTls = !links_.WebCertificate.empty() || !links_.WebKey.empty();
    QSslConfiguration tlsConfiguration;
    if (wantTls) {
        std::optional<QSslConfiguration> configuration =
            WebTlsConfiguration(links_.WebCertificate, links_.WebKey, error);
        if (!configuration) return false;
        tlsConfiguration = std::move(*configuration);
    }
    tls_ = wantTls;
    WebGate::Options options;
    options.loginRequired = loginRequired;
    options.tls = tls_;
    options.stations = stations_;
    const std::string stored = links_.WebPassword;
    options.listenAddress = *chosen;
    options.page = Resource(":/web/index.html");
    std::string form = Resource(":/web/login.html");
    const std::string mark = "<!--clear-->";
    if (const size_t at = form.find(mark); at != std::string::npos) {
        form.replace(at, mark.size(),
                     !tls_ && !loopback ? "<p class=\"warn\">This page is not encrypted: the password travels in clear.</p>"
                                        : "");
    }
    options.loginForm = form;
    // The server made here, not by listen(), so that the reason a port
    // cannot be had reaches the operator.
    std::unique_ptr<QTcpServer> server;
    const auto room = [this] { return MakeRoom(); };
    const auto admit = [this](QTcpSocket* socket) { return Admit(socket); };
    if (tls_) {
        auto tlsServer = std::make_unique<Listener<QSslServer>>(room, admit);
        tlsServer->setSslConfiguration(tlsConfiguration);
        server = std::move(tlsServer);
    } else {
        server = std::make_unique<Listener<QTcpServer>>(room, admit);
    }
    if (!server->listen(address, links_.WebPort)) {
        if (error)
            *error = QStringLiteral("Web page: cannot listen on %1 port %2: %3.")
                         .arg(place)
                         .arg(links_.WebPort)
                         .arg(server->errorString());
        return false;
    }
    port_ = server->serverPort();
    const bool v6 = chosen->family != IpAddress::Family::V4;
    const std::string url = std::string(tls_ ? "https" : "http") + "://" + (v6 ? "[" : "") + chosen->Text() +
                            (v6 ? "]" : "") + ":" + std::to_string(port_) + "/";
    options.pageAddress = url;
    gate_ = std::make_unique<WebGate>(table_, std::move(options));
    gate_->SetPresets(presets_);
    KeepAccepting(*server, QStringLiteral("web page port %1").arg(port_));
    bind(server.release());
    sweep_.start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(idleTimeout_.count() / 4, 50, 1000)));
    SayWhereReachable(NetworkLink::WebPage, *chosen);
    std::fprintf(stderr, "zerodida: the web page is served on %s%s%s\n", url.c_str(),
                 chosen->family == IpAddress::Family::Every ? " (every interface)" : "",
                 loginRequired ? " (login required)" : "");
    if (!tls_ && !loopback)
        std::fprintf(stderr, "zerodida: the web page is not encrypted: its password travels in clear "
                             "(set WebCertificate and WebKey)\n");
    lastState_.clear();
    return true;
}

void WebServer::SetPresets(std::vector<Preset> presets) {
    // Setting the same list again sends nothing. A changed list is kept even while the server is
    // stopped, and Start passes it on.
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
    Forget();
    std::vector<QTcpSocket*> open;
    for (const auto& [socket, client] : clients_) {
        if (!client.gone) open.push_back(socket);
    }
    for (QTcpSocket* socket : open) {
        const auto it = clients_.find(socket);
        if (it != clients_.end() && !it->second.gone) Cut(socket, it->second);
    }
    sweep_.stop();
    gate_.reset();
    port_ = 0;
}

int WebServer::ConnectionCount() {
    Forget();
    return static_cast<int>(
        std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c.second.gone; }));
}

void WebServer::Forget() { std::erase_if(clients_, [](const auto& c) { return c.second.socket.isNull(); }); }

int WebServer::MaxConnections() const { return std::min(kMostConnections, ListenerConnectionAllowance()); }

bool WebServer::MakeRoom() {
    if (ConnectionCount() < MaxConnections()) return true;
    // The one idle longest; a refused one still sending its answer first.
    const auto idleSince = [](const Client& c) { return c.closing ? Clock::time_point::min() : c.lastRequest; };
    QTcpSocket* idlest = nullptr;
    for (const auto& [socket, client] : clients_) {
        if (client.gone || client.live) continue;
        if (idlest == nullptr || idleSince(client) < idleSince(clients_.at(idlest))) idlest = socket;
    }
    if (idlest == nullptr || idleSince(clients_.at(idlest)) > Clock::now() - evictableIdle_) {
        Say(QStringLiteral("port %1 is full (%2 connections, none idle for %3 s); refused a connection")
                .arg(port_)
                .arg(ConnectionCount())
                .arg(static_cast<double>(evictableIdle_.count()) / 1000.0));
        return false;
    }
    Cut(idlest, clients_.at(idlest));
    return true;
}

bool WebServer::Admit(QTcpSocket* socket) {
    if (!MakeRoom()) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    socket->setReadBufferSize(kReadBufferBytes);
    Client& client = clients_[socket];
    client = Client{};
    client.socket = socket;
    client.lastRequest = Clock::now();
    connect(socket, &QObject::destroyed, this, [this, socket] { clients_.erase(socket); });
    // Before Qt's own: connected first, it hears every read first.
    connect(socket, &QIODevice::readyRead, this, [this, socket] { Count(socket); });
    return true;
}

void WebServer::Count(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end() || it->second.gone || it->second.closing) return;
    Client::Request& r = it->second.request;
    // What Qt's parser has not read yet: it reads all there is every time.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    qsizetype at = 0;
    while (r.inHead && at < fresh.size()) {
        const char ch = fresh[at++];
        ++r.headBytes;
        if (ch == '\n') {
            if (!r.field.empty() && r.field.back() == '\r') r.field.pop_back();
            std::string_view value;
            if (r.field.empty() && r.headStarted) {
                r.inHead = false;
            } else if (FieldNamed(r.field, "content-length:", value)) {
                const size_t digits = value.find_first_of("0123456789");
                r.announcedBody = digits == std::string_view::npos
                                      ? 0
                                      : std::strtoll(std::string(value.substr(digits)).c_str(), nullptr, 10);
            }
            r.headStarted = r.headStarted || !r.field.empty();
            r.field.clear();
        } else if (r.field.size() < kFieldKept) {
            r.field.push_back(ch);
        }
        if (r.inHead && r.headBytes > kMaxHeadBytes) {
            Refuse(socket, it->second, 431);
            return;
        }
    }
    r.bodyBytes += fresh.size() - at;
    // A body sent in chunks comes with their sizes: room for those.
    if (!r.inHead && (r.announcedBody > static_cast<qint64>(kMaxWebBodyBytes) ||
                      r.bodyBytes > static_cast<qint64>(kMaxWebBodyBytes) + kMaxHeadBytes))
        Refuse(socket, it->second, 413);
}

void WebServer::Refuse(QTcpSocket* socket, Client& client, int status) {
    client.closing = true;
    client.closingSince = Clock::now();
    // Qt's parser hears no more of it.
    disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    const QByteArray reason = status == 431 ? "Request Header Fields Too Large" : "Payload Too Large";
    const QByteArray body = status == 431 ? "The request's header is too long.\n" : "The request's body is too long.\n";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
    Say(QStringLiteral("refused a request from %1: its %2 is too long")
            .arg(Peer(socket), status == 431 ? QStringLiteral("header") : QStringLiteral("body")));
}

void WebServer::Cut(QTcpSocket* socket, Client& client) {
    client.gone = true;
    socket->abort();
}

void WebServer::Sweep() {
    Forget();
    const Clock::time_point now = Clock::now();
    std::vector<QTcpSocket*> late;
    for (const auto& [socket, client] : clients_) {
        if (client.gone) continue;
        if (client.closing ? now - client.closingSince > kRefusedLinger
                           : !client.live && now - client.lastRequest > idleTimeout_)
            late.push_back(socket);
    }
    for (QTcpSocket* socket : late) {
        const auto it = clients_.find(socket);
        if (it != clients_.end() && !it->second.gone) Cut(socket, it->second);
    }
}

void WebServer::Say(const QString& message) {
    const Clock::time_point now = Clock::now();
    if (lastSaid_ != Clock::time_point{} && now - lastSaid_ < std::chrono::seconds(1)) {
        ++unsaid_;
        return;
    }
    QString line = QStringLiteral("zerodida: web page: ") + message;
    if (unsaid_ > 0) line += QStringLiteral(" (and %1 more not shown)").arg(unsaid_);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    lastSaid_ = now;
    unsaid_ = 0;
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A complete request: the next one is counted from nothing.
    Client* counted = nullptr;
    if (const auto it = clients_.find(socket); it != clients_.end()) {
        counted = &it->second;
        counted->request = {};
        counted->lastRequest = Clock::now();
    }
    if (!gate_) {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::ServiceUnavailable);
        return true;
    }
    const QByteArray body = request.body();
    const QByteArray contentType = request.value("Content-Type");
    const QByteArray cookie = request.value("Cookie");
    const QByteArray origin = request.value("Origin");
    const QByteArray host = request.value("Host");
    const QByteArray accept = request.value("Accept");
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
    WebRequest r;
    r.method = MethodName(request.method());
    r.path = std::string_view(path.constData(), static_cast<size_t>(path.size()));
    r.body = std::string_view(body.constData(), static_cast<size_t>(body.size()));
    r.contentType = std::string_view(contentType.constData(), static_cast<size_t>(contentType.size()));
    r.cookie = std::string_view(cookie.constData(), static_cast<size_t>(cookie.size()));
    r.origin = std::string_view(origin.constData(), static_cast<size_t>(origin.size()));
    r.host = std::string_view(host.constData(), static_cast<size_t>(host.size()));
    r.accept = std::string_view(accept.constData(), static_cast<size_t>(accept.size()));
    r.source = request.remoteAddress().toString().toStdString();
    // A WebSocket upgrade is left to Qt's WebSocket server (by answering
    // nothing) only for the live updates' path, from the page's own origin,
    // with a session where a login is needed; anything else is refused
    // here, before the upgrade.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        std::optional<WebAnswer> refused = gate_->RefuseSocket(r.origin, r.host, r.cookie, WebGate::Clock::now());
        if (!refused && r.path == "/live" && static_cast<int>(sockets_.size()) < kMostSockets) {
            if (counted != nullptr) counted->live = true;
            return true;
        }
        if (!refused) {
            refused.emplace();
            refused->status = 403;
            refused->body = "{\"error\":\"socket_refused\",\"message\":\"Live updates need a login and the page's own origin.\"}";
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        Send(responder, *refused);
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    const WebAnswer answer = gate_->Handle(r, WebGate::Clock::now());
    if (answer.passwordToCheck) {
        // Slow on purpose: checked on a thread of its own, answered when done.
        auto waiting = std::make_shared<QHttpServerResponder>(std::move(responder));
        const QPointer<QTcpSocket> client(socket);
        // A login with a session or from a source that logged in lately,
        // then one from a source that has not failed, go ahead of guesses
        // still waiting.
        checks_.start([this, waiting, client, source = r.source, password = *answer.passwordToCheck,
                       stored = links_.WebPassword, replies = LoginRepliesFor(r.accept)] {
            const bool right = CheckWebPassword(password, stored);
            QMetaObject::invokeMethod(
                this,
                [this, waiting, client, source, right, replies] {
                    if (!gate_) return;
                    const WebAnswer finished = gate_->FinishLogin(source, right, WebGate::Clock::now(), replies);
                    if (client) Send(*waiting, finished);
                },
                Qt::QueuedConnection);
        }, answer.checkPriority);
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
    // 'none' blocks every kind of content not named after it, so a page that starts to load
    // something new, such as a font, needs an entry here.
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
        // Before anything else: a refused page still reads until it is
        // closed, and would otherwise gather frames of any size meanwhile.
        socket->setMaxAllowedIncomingMessageSize(1024);
        socket->setMaxAllowedIncomingFrameSize(1024);
        if (!gate_ || static_cast<int>(sockets_.size()) >= kMostSockets ||
            !gate_->MayOpenSocket(page->origin, page->host, page->cookie, WebGate::Clock::now())) {
            // Refused before a word of the rotors' state is sent.
            QWebSocket* refused = socket.release();
            connect(refused, &QWebSocket::disconnected, refused, &QObject::deleteLater);
            refused->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("login required"));
            QTimer::singleShot(2000, refused, [refused] { refused->abort(); });
            continue;
        }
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
