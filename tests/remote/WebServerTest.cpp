// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's server on a loopback port, with raw HTTP requests (so that
// every header is the test's own) and Qt's WebSocket client: 401 without a
// login over the network too, the session cookie, WebSocket upgrades checked
// for Origin and session, two pages seeing each other's commands, a flood
// of bad logins that locks no one else out, and starts that are refused;
// requests too long for the page, a port full of connections, connections
// that stay idle.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include "control/RotorControl.h"
#include "remote/WebPassword.h"
#include "remote/WebServer.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// What Http makes of an answer. A status of 0 means that no complete header block arrived, which
// the TLS test uses as its sign of no answer.
struct Reply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
    // Header names are compared without regard to case, as HTTP asks. Splitting at the newline
    // leaves a carriage return on each line, and trimming the value removes it.
    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& line : headers.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Runs the event loop until `done`, waking at once for every event (the
// loop of QTest::qWaitFor sleeps between looks); false after `timeoutMs`.
template <class Done>
bool WaitUntil(Done done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    // WaitForMoreEvents sleeps until something happens, so without this timer a silent connection
    // would keep the loop from ever looking at the clock again.
    wake.start(5);
    while (!done()) {
        // Looked at only after done has said no, so a condition that already holds succeeds
        // whatever the time limit.
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One request on a connection of its own from `source`, the event loop
// running while it waits. Its Host is 127.0.0.1:port unless `extraHeaders`
// begin with one of their own.
Reply Http(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& extraHeaders = {},
           const QByteArray& body = {}, const QString& source = QStringLiteral("127.0.0.1"), int timeoutMs = 10000) {
    QTcpSocket socket;
    socket.bind(QHostAddress(source));
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
    const QByteArray host =
        extraHeaders.startsWith("Host:") ? QByteArray() : "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    QByteArray request = method + " " + path + " HTTP/1.1\r\n" + host + "Connection: close\r\n" + extraHeaders;
    if (!body.isEmpty() || method == "POST") request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray all;
    Reply reply;
    WaitUntil(
        [&] {
            all += socket.readAll();
            const int end = all.indexOf("\r\n\r\n");
            if (end < 0) return false;
            reply.headers = all.left(end);
            const int length = Reply{0, reply.headers, {}}.Header("Content-Length").toInt();
            return all.size() >= end + 4 + length;
        },
        timeoutMs);
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0) return {};
    reply.status = all.mid(9, 3).toInt();
    reply.body = all.mid(end + 4);
    return reply;
}

// The test program's resident memory in bytes (VmRSS), 0 where unknown.
qint64 ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            qint64 kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// A blocking loopback connection for a thread of its own, that sends until
// the server stops taking bytes.
class Sender {
public:
    explicit Sender(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Sender() {
        if (fd_ >= 0) ::close(fd_);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // False once the server has closed, or took nothing for 10 s.
    bool Send(const QByteArray& bytes) {
        qsizetype at = 0;
        while (at < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
            const ssize_t n = ::send(fd_, bytes.constData() + at, static_cast<size_t>(bytes.size() - at),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            at += n;
        }
        return true;
    }
    // What the server sent until it closed (or 5 s passed without a byte).
    QByteArray ReceiveToEnd() {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, n);
        }
        return all;
    }

private:
    int fd_ = -1;
};

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1, "HF beam");
        test::EnableWithFileDefaults(t, 2, "VHF yagi");
        BuildCalibration(t);
        t.Slot(1).SmoothInput = 70;
        links.WebControl = true;
        links.WebPort = 0;  // any free port
        links.webLogin = WebLogin::Always;
        links.WebPassword = HashWebPassword("right horse", 1000);
        // The program's heartbeat, which tells the server of every tick.
        heartbeat.setInterval(110);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { server.AfterTick(); });
        heartbeat.start();
    }
    quint16 Start() {
        QString error;
        EXPECT_TRUE(server.Start(&error)) << error.toStdString();
        return server.ListeningPort();
    }
    QByteArray LogIn(quint16 port, const QString& source = QStringLiteral("127.0.0.1")) {
        Reply r;
        // A wait from an earlier failure of the same source is waited out.
        for (int i = 0; i < 3; ++i) {
            r = Http(port, "POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n",
                     "password=right+horse", source);
            if (r.status != 429) break;
            QTest::qWait(1100);
        }
        EXPECT_EQ(r.status, 303) << r.body.toStdString();
        const QByteArray set = r.Header("Set-Cookie");
        return set.left(set.indexOf(';'));
    }

    RotorTable t;
    LinkSettings links;
    WebServer server{t, links};
    QTimer heartbeat;
};

// The gate's rule seen from outside: without a session the API answers 401, whether the path
// exists or not, and a live socket gets nothing.
TEST_F(WebServerTest, NoLoginNoApiAndNoLiveUpdates) {
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    for (const auto& [method, path] : {std::pair<QByteArray, QByteArray>{"GET", "/api/rotors"},
                                       {"POST", "/api/rotors/1/move"},
                                       {"POST", "/api/rotors/1/stop"},
                                       {"GET", "/api/anything"}}) {
        const Reply r = Http(port, method, path, "Content-Type: application/json\r\n", "{\"azimuth\":200}");
        EXPECT_EQ(r.status, 401) << method.toStdString() << " " << path.toStdString();
    }
    EXPECT_EQ(t.Slot(1).Commands, 0u);
    EXPECT_EQ(Http(port, "GET", "/").Header("Location"), "/login");

    // An upgrade without a session is closed before it hears anything.
    QWebSocket socket(QStringLiteral("http://127.0.0.1:%1").arg(port));
    int messages = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString&) { ++messages; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    // The test does not care whether the handshake is refused or the socket is closed right after
    // it. What counts is that it ends, that no message came and that the server no longer holds
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(server.SocketCount(), 0);
}

// Follows a session over its whole course: login, two open pages, a command seen by both, and the
// logout that ends the live updates.
TEST_F(WebServerTest, LoggedInPagesSeeEachOthersCommands) {
    const quint16 port = Start();
    const QByteArray cookie = LogIn(port);
    ASSERT_TRUE(cookie.startsWith("zrk_session="));
    EXPECT_EQ(Http(port, "GET", "/", "Cookie: " + cookie + "\r\n").status, 200);

    // A wrong Origin is refused even with the session.
    {
        // The constructor's argument is what the client sends as its Origin. The cookie is a good
        // one, so the Origin is the only reason for the refusal.
        QWebSocket stranger(QStringLiteral("http://evil.example"));
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        request.setRawHeader("Cookie", cookie);
        int messages = 0;
        QObject::connect(&stranger, &QWebSocket::textMessageReceived, [&](const QString&) { ++messages; });
        stranger.open(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }, 5000));
        EXPECT_EQ(messages, 0);
    }

    // Declared before the sockets, whose handlers write into it, so that it is still there while
    // they are being destroyed.
    std::vector<QString> heard[2];
    std::unique_ptr<QWebSocket> pages[2];
    for (int i = 0; i < 2; ++i) {
        pages[i] = std::make_unique<QWebSocket>(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        request.setRawHeader("Cookie", cookie);
        QObject::connect(pages[i].get(), &QWebSocket::textMessageReceived,
                         [&heard, i](const QString& m) { heard[i].push_back(m); });
        pages[i]->open(request);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard[0].empty() && !heard[1].empty(); }, 5000))
        << pages[0]->state() << " " << pages[0]->errorString().toStdString() << " " << pages[0]->closeReason().toStdString();
    // A page gets the rotors' state as its first message, without asking for it, so it can draw
    // itself before anything changes.
    EXPECT_TRUE(heard[0].front().contains("\"name\":\"HF beam\"")) << heard[0].front().toStdString();
    EXPECT_EQ(server.SocketCount(), 2);

    // One page's move, by the API, is seen on both.
    const Reply moved = Http(port, "POST", "/api/rotors/1/move",
                             "Cookie: " + cookie + "\r\nContent-Type: application/json\r\nOrigin: http://127.0.0.1:" +
                                 QByteArray::number(port) + "\r\n",
                             "{\"azimuth\":250}");
    EXPECT_EQ(moved.status, 200) << moved.body.toStdString();
    // Checked in the table first; the messages are waited for afterwards, since they reach the
    // pages only while the event loop runs.
    EXPECT_EQ(t.Slot(1).MoveAzimuth, 250);
    for (auto& h : heard) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.back().contains("\"target\":250"); }, 5000));
    }

    // Logging out ends the live updates of the session's pages.
    EXPECT_EQ(Http(port, "POST", "/logout", "Cookie: " + cookie + "\r\n").status, 303);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages[0]->state() == QAbstractSocket::UnconnectedState; }, 5000));
    // The cookie is sent once more after the logout and must be worth nothing, over the API as
    // well as on the sockets.
    EXPECT_EQ(Http(port, "GET", "/api/rotors", "Cookie: " + cookie + "\r\n").status, 401);
}

// Presets reach a page in two ways, by GET and over the live socket. Both must carry the same
// text, which is why the messages are compared with the body of the answer.
TEST_F(WebServerTest, PresetsAreServedAndReachOpenPagesWhenTheyChange) {
    server.SetPresets({{"Europe", "045"}});  // before the start, as the program gives them
    const quint16 port = Start();
    const QByteArray cookie = LogIn(port);
    const Reply listed = Http(port, "GET", "/api/presets", "Cookie: " + cookie + "\r\n");
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.body, R"({"presets":[{"name":"Europe","target":"045"}]})");
    EXPECT_EQ(Http(port, "GET", "/api/presets").status, 401);

    std::vector<QString> heard;
    QWebSocket page(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    request.setRawHeader("Cookie", cookie);
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& m) { heard.push_back(m); });
    page.open(request);
    // A page hears the presets as it opens, beside the rotors' state, and
    // again when the operator changes them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty() && heard.back().startsWith("{\"presets\""); }, 5000));
    EXPECT_EQ(heard.back(), listed.body);
    // Called on the running server with a page connected: the new list has to arrive without the
    // page asking, and the GET below has to return it too.
    server.SetPresets({{"Vienna", "JN88EF"}, {"West", "270"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.back().contains("Vienna"); }, 5000));
    EXPECT_EQ(heard.back(), R"({"presets":[{"name":"Vienna","target":"JN88EF"},{"name":"West","target":"270"}]})");
    EXPECT_EQ(Http(port, "GET", "/api/presets", "Cookie: " + cookie + "\r\n").body, heard.back().toUtf8());
}

TEST_F(WebServerTest, ABadLoginFloodLocksNoOneElseOut) {
    const quint16 port = Start();
    const QByteArray earlier = LogIn(port);
    int refused = 0, slowed = 0;
    for (int i = 0; i < 1000; ++i) {
        const Reply r = Http(port, "POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n",
                             "password=guess" + QByteArray::number(i), QStringLiteral("127.0.0.2"));
        // Adds 1 when the comparison holds. 401 means that the password was checked and found
        // wrong, 429 that it was turned away within the wait.
        refused += r.status == 401;
        slowed += r.status == 429;
    }
    // A try without an answer would have status 0 and count for neither, so the sum also shows
    // that the server kept answering throughout.
    EXPECT_EQ(refused + slowed, 1000);
    // Leaves room for ten checked passwords. With waits of 1, 2 and 4 seconds the fourth check
    // comes only after about 7 seconds, so a quick flood stays well below that.
    EXPECT_GE(slowed, 990) << "the tries of one source are slowed down";
    EXPECT_EQ(Http(port, "GET", "/api/rotors", "Cookie: " + earlier + "\r\n").status, 200);
    EXPECT_TRUE(LogIn(port, QStringLiteral("127.0.0.1")).startsWith("zrk_session="));
}

TEST_F(WebServerTest, RefusesToStartWhereALoginIsNeededAndNoPasswordIsSet) {
    links.WebPassword.clear();
    QString error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains("--set-web-password")) << error.toStdString();
    EXPECT_EQ(server.ListeningPort(), 0);

    // Every interface: a login is needed there, and the message says where
    // as the operator wrote it (Qt would name "::" 0.0.0.0).
    links.webLogin = WebLogin::Remote;
    for (const auto& [address, place] : {std::pair<const char*, const char*>{"0.0.0.0", "on 0.0.0.0 (every IPv4 interface) "},
                                         {"::", "on :: (every interface) "},
                                         {"[::]", "on :: (every interface) "},
                                         {"192.0.2.5", "on 192.0.2.5 "}}) {
        links.WebAddress = address;
        EXPECT_FALSE(server.Start(&error));
        EXPECT_TRUE(error.contains(QLatin1String("a login is needed ") + place)) << error.toStdString();
        EXPECT_EQ(server.ListeningPort(), 0);
    }

    links.WebAddress = "127.0.0.1";  // loopback alone: no login needed
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Http(port, "GET", "/api/rotors").status, 200);

    links.WebControl = false;
    EXPECT_TRUE(server.Start(&error));
    EXPECT_EQ(server.ListeningPort(), 0);
}

// The status of a WebSocket upgrade of the live updates, made by hand so
// that its Host is the test's own; 0 for no answer.
int Upgrade(quint16 port, const QByteArray& host, const QByteArray& origin, const QByteArray& cookie = {},
            QByteArray* body = nullptr) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return 0;
    QByteArray request = "GET /live HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
                         origin + "\r\n";
    if (!cookie.isEmpty()) request += "Cookie: " + cookie + "\r\n";
    socket.write(request + "\r\n");
    QByteArray all;
    WaitUntil([&] {
        all += socket.readAll();
        const int end = all.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const int length = Reply{0, all.left(end), {}}.Header("Content-Length").toInt();
        return all.size() >= end + 4 + length;
    });
    if (body) *body = all.mid(all.indexOf("\r\n\r\n") + 4);
    return all.startsWith("HTTP/1.1 ") ? all.mid(9, 3).toInt() : 0;
}

// Without a login (loopback, WebLogin=remote) a page of a site whose DNS
// name was pointed at this computer (DNS rebinding) comes with that name as
// its Host and as its Origin: it is refused, on the API, the page and the
// live updates, while the page opened by the program's own address works.
TEST_F(WebServerTest, WithoutALoginARequestForAnotherHostIsRefused) {
    links.webLogin = WebLogin::Remote;
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    const QByteArray p = QByteArray::number(port);
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray attacker = "attacker.example:" + p;

    const Reply move = Http(port, "POST", "/api/rotors/1/move",
                            "Host: " + attacker + "\r\nOrigin: http://" + attacker + "\r\n" + json, "{\"azimuth\":250}");
    EXPECT_EQ(move.status, 421) << move.body.toStdString();
    EXPECT_TRUE(move.body.contains("\"wrong_host\"")) << move.body.toStdString();
    EXPECT_EQ(t.Slot(1).Commands, 0u) << "the rotor was commanded";
    const Reply page = Http(port, "GET", "/", "Host: " + attacker + "\r\n");
    EXPECT_EQ(page.status, 421);
    EXPECT_TRUE(page.Header("Content-Type").startsWith("text/html")) << page.headers.toStdString();
    EXPECT_TRUE(page.body.contains("http://127.0.0.1:" + p + "/")) << page.body.toStdString();
    QByteArray refusal;
    EXPECT_EQ(Upgrade(port, attacker, "http://" + attacker, {}, &refusal), 403);
    EXPECT_TRUE(refusal.contains("\"wrong_host\"")) << refusal.toStdString();
    EXPECT_EQ(server.SocketCount(), 0);

    // By the program's own address, and by localhost, all of it is served.
    for (const QByteArray& own : {"127.0.0.1:" + p, "localhost:" + p}) {
        const Reply ownMove = Http(port, "POST", "/api/rotors/1/move",
                                   "Host: " + own + "\r\nOrigin: http://" + own + "\r\n" + json, "{\"azimuth\":250}");
        EXPECT_EQ(ownMove.status, 200) << own.toStdString() << " " << ownMove.body.toStdString();
        EXPECT_EQ(Http(port, "GET", "/", "Host: " + own + "\r\n").status, 200) << own.toStdString();
        EXPECT_EQ(Upgrade(port, own, "http://" + own), 101) << own.toStdString();
    }
    EXPECT_EQ(t.Slot(1).MoveAzimuth, 250);
    std::vector<QString> heard;
    QWebSocket live(QStringLiteral("http://localhost:%1").arg(port));
    QObject::connect(&live, &QWebSocket::textMessageReceived, [&](const QString& m) { heard.push_back(m); });
    live.open(QUrl(QStringLiteral("ws://localhost:%1/live").arg(port)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 5000)) << live.errorString().toStdString();
}

// Where a login is required, the page is served by any name with a session.
TEST_F(WebServerTest, WithALoginAnyHostIsServedToASession) {
    const quint16 port = Start();
    const QByteArray cookie = LogIn(port);
    const QByteArray named = "rotor.example.org:" + QByteArray::number(port);
    EXPECT_EQ(Http(port, "GET", "/api/rotors", "Host: " + named + "\r\nCookie: " + cookie + "\r\n").status, 200);
    EXPECT_EQ(Upgrade(port, named, "http://" + named, cookie), 101);
    EXPECT_EQ(Upgrade(port, named, "http://" + named), 403);
}

// A stored password reads as scheme, iteration count, salt and hash, parted by dollar signs.
// Checking needs nothing but this text, so both hashes of the same password are accepted although
// they differ.
TEST(WebPassword, StoredSaltedAndHashed) {
    const std::string a = HashWebPassword("right horse", 1000);
    const std::string b = HashWebPassword("right horse", 1000);
    EXPECT_NE(a, b) << "each hash has a salt of its own";
    EXPECT_EQ(a.find("right"), std::string::npos);
    EXPECT_TRUE(a.starts_with("pbkdf2-sha256$1000$")) << a;
    EXPECT_TRUE(CheckWebPassword("right horse", a));
    EXPECT_TRUE(CheckWebPassword("right horse", b));
    EXPECT_FALSE(CheckWebPassword("right horsE", a));
    EXPECT_FALSE(CheckWebPassword("", a));
    // None of these may match: an empty entry, the password stored in clear, empty or unfitting
    // fields, and another scheme. A damaged entry thus refuses a login and never lets one in.
    for (const char* stored : {"", "right horse", "pbkdf2-sha256$1000$$", "pbkdf2-sha256$10$c2FsdHNhbHQ=$AAAA",
                               "md5$1000$c2FsdHNhbHQ=$AAAA"})
        EXPECT_FALSE(CheckWebPassword("right horse", stored)) << stored;
    EXPECT_TRUE(HashWebPassword("x").starts_with("pbkdf2-sha256$" + std::to_string(kWebPasswordIterations) + "$"));
}

// TLS with a certificate made for the test by openssl: the login's cookie
// is Secure, and plain HTTP on the port gets no page.
TEST_F(WebServerTest, ServesOverTlsWithASecureCookie) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "2", "-subj", "/CN=127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << "openssl is needed";
    links.WebCertificate = cert.toStdString();
    links.WebKey = key.toStdString();
    const quint16 port = Start();
    ASSERT_NE(port, 0);

    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(WaitUntil([&] { return socket.isEncrypted(); })) << socket.errorString().toStdString();
    const QByteArray body = "password=right+horse";
    socket.write("POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray all;
    ASSERT_TRUE(WaitUntil([&] {
        all += socket.readAll();
        return all.contains("\r\n\r\n");
    })) << all.toStdString();
    EXPECT_TRUE(all.startsWith("HTTP/1.1 303")) << all.toStdString();
    EXPECT_TRUE(all.contains("; Secure")) << all.toStdString();

    EXPECT_EQ(Http(port, "GET", "/login", {}, {}, QStringLiteral("127.0.0.1"), 1500).status, 0) << "no answer in clear";

    links.WebKey = dir.filePath("missing.pem").toStdString();
    QString error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains("WebKey")) << error.toStdString();
}

// Makes a certificate and its key with openssl in `dir`, `name`.crt and
// `name`.key, of `algorithm` ("rsa:2048", "ec"); false when openssl failed.
bool MakeCertificate(const QTemporaryDir& dir, const QString& name, const QString& algorithm) {
    QStringList args = {"req", "-x509", "-newkey", algorithm, "-nodes", "-keyout", dir.filePath(name + ".key"),
                        "-out", dir.filePath(name + ".crt"), "-days", "2", "-subj", "/CN=127.0.0.1"};
    if (algorithm == "ec") args += {"-pkeyopt", "ec_paramgen_curve:prime256v1"};
    QProcess openssl;
    openssl.start("openssl", args);
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

// The certificate and key files are read as the settings file is: a FIFO,
// a device or a file too large is refused at once, unread (before, a FIFO
// held up the start for ever and /dev/zero filled the memory); a key that is
// not the certificate's is refused at start, not at every handshake.
TEST_F(WebServerTest, TlsFilesAreReadWithLimitsAndMustMatch) {
    QTemporaryDir dir;
    ASSERT_TRUE(MakeCertificate(dir, "rsa", "rsa:2048") && MakeCertificate(dir, "other", "rsa:2048") &&
                MakeCertificate(dir, "ec", "ec"))
        << "openssl is needed";
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile large(dir.filePath("large.pem"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(2 << 20));
    large.close();
    const auto in = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); };
    const struct {
        std::string certificate, key;
        std::string said;  // in the message
    } refused[] = {
        {in("rsa.crt"), "/dev/zero", "cannot read WebKey \"/dev/zero\": it is not a regular file."},
        {in("rsa.crt"), in("fifo"), "WebKey \"" + in("fifo") + "\": it is not a regular file."},
        {in("fifo"), in("rsa.key"), "WebCertificate \"" + in("fifo") + "\": it is not a regular file."},
        {in("rsa.crt"), dir.path().toStdString(), "WebKey"},
        {in("large.pem"), in("rsa.key"), "it is larger than 1 MiB."},
        {in("rsa.crt"), in("large.pem"), "it is larger than 1 MiB."},
        {in("rsa.crt"), "", "WebKey is not set"},
        {in("rsa.crt"), in("other.key"), "is not the key of the certificate in WebCertificate"},
        {in("rsa.crt"), in("ec.key"), "is not the key of the certificate in WebCertificate"},
        {in("ec.crt"), in("rsa.key"), "is not the key of the certificate in WebCertificate"},
        {in("rsa.key"), in("rsa.key"), "holds no PEM certificate"},
        {in("rsa.crt"), in("rsa.crt"), "holds no PEM private key"},
    };
    for (const auto& c : refused) {
        links.WebCertificate = c.certificate;
        links.WebKey = c.key;
        QString error;
        EXPECT_FALSE(server.Start(&error)) << c.certificate << " " << c.key;
        EXPECT_TRUE(error.startsWith("Web page: ")) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromStdString(c.said))) << error.toStdString();
        EXPECT_EQ(server.ListeningPort(), 0);
    }

    // A certificate with its key, RSA or EC, is served; so is one followed
    // by the rest of its chain.
    QFile chain(dir.filePath("chain.crt"));
    ASSERT_TRUE(chain.open(QIODevice::WriteOnly));
    for (const char* part : {"ec.crt", "other.crt"}) {
        QFile f(dir.filePath(QString::fromLatin1(part)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        chain.write(f.readAll());
    }
    chain.close();
    for (const auto& [certificate, key] : {std::pair<const char*, const char*>{"rsa.crt", "rsa.key"},
                                           {"ec.crt", "ec.key"},
                                           {"chain.crt", "ec.key"}}) {
        links.WebCertificate = in(certificate);
        links.WebKey = in(key);
        const quint16 port = Start();
        ASSERT_NE(port, 0) << certificate;
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(WaitUntil([&] { return socket.isEncrypted(); })) << certificate << " "
                                                                      << socket.errorString().toStdString();
    }
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

// A request longer than the page ever sends: its head sent first, then
// `filler` over and over, up to `fillBytes` or until the server stops
// taking it. The server answers `status` (where the answer is not lost to
// the reset of a connection closed with bytes unread) and closes; what it
// kept of the request meanwhile stays within a few KiB.
struct OversizedCase {
    const char* what;
    QByteArray head;
    QByteArray filler;
    qint64 fillBytes;
    int status;
    bool answerCertain;  // the server read all the client sent before it answered
};

TEST_F(WebServerTest, RequestsLongerThanThePageSendsAreRefusedBeforeTheyAreKept) {
    links.webLogin = WebLogin::Remote;  // on loopback: no login, every request goes to the page
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray post = "POST /api/rotors/1/move HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    constexpr qint64 kMiB = 1024 * 1024;
    const QByteArray fieldChars(static_cast<qsizetype>(kMiB), 'a');
    QByteArray fields;
    while (fields.size() < kMiB) fields += "X-Filler: a\r\n";
    const OversizedCase cases[] = {
        {"a body announced over the limit", post + "Content-Length: 400000000\r\n\r\n", {}, 0, 413, true},
        {"a body of 256 MiB", post + "Content-Length: 268435456\r\n\r\n", fieldChars, 256 * kMiB, 413, false},
        {"a body of 256 MiB in chunks", post + "Transfer-Encoding: chunked\r\n\r\n",
         "100000\r\n" + fieldChars + "\r\n", 256 * kMiB, 413, false},
        {"a header field of 256 MiB", "GET / HTTP/1.1\r\n" + host + "X-Filler: ", fieldChars, 256 * kMiB, 431, false},
        {"header fields without an end", "GET / HTTP/1.1\r\n" + host, fields, 256 * kMiB, 431, false},
        {"a request line of 256 MiB", "GET /", fieldChars, 256 * kMiB, 431, false},
    };
    for (const OversizedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = ResidentBytes();
        qint64 peak = before;
        std::atomic<bool> done{false};
        bool stopped = false;  // the server stopped taking bytes before the end
        QByteArray answer;
        std::thread client([&] {
            Sender sender(port);
            bool taken = sender.Send(c.head);
            for (qint64 sent = 0; taken && sent < c.fillBytes; sent += c.filler.size()) taken = sender.Send(c.filler);
            stopped = !taken;
            answer = sender.ReceiveToEnd();
            done = true;
        });
        WaitUntil(
            [&] {
                peak = std::max(peak, ResidentBytes());
                return done.load();
            },
            120000);
        client.join();
        EXPECT_LT(peak - before, 32 * kMiB) << "kept " << (peak - before) / kMiB << " MiB";
        if (c.fillBytes > 0) {
            EXPECT_TRUE(stopped) << "the server took every byte";
        }
        if (c.answerCertain || !answer.isEmpty()) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(c.status) + " ")) << answer.toStdString();
        }
        EXPECT_TRUE(answer.isEmpty() || answer.contains("Connection: close")) << answer.toStdString();
    }
    // Every one of them closed, and the page is served as before.
    EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0; })) << server.ConnectionCount();
    EXPECT_EQ(Http(port, "GET", "/api/rotors").status, 200);
}

// A port full of connections that send nothing: a newcomer is refused
// until the one idle longest has been idle long enough to be closed for it.
TEST_F(WebServerTest, AFullPortClosesTheConnectionIdleLongestForANewcomer) {
    server.SetEvictableIdle(std::chrono::hours(1));
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    const int most = server.MaxConnections();
    ASSERT_GE(most, 8);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < most; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == i + 1; }))
            << i << ": " << server.ConnectionCount();
    }
    EXPECT_EQ(Http(port, "GET", "/login", {}, {}, QStringLiteral("127.0.0.1"), 3000).status, 0) << "no room";
    EXPECT_EQ(server.ConnectionCount(), most);
    EXPECT_EQ(idle.front()->state(), QAbstractSocket::ConnectedState);

    server.SetEvictableIdle(std::chrono::milliseconds(0));
    EXPECT_EQ(Http(port, "GET", "/login").status, 200);
    EXPECT_TRUE(WaitUntil([&] { return idle.front()->state() == QAbstractSocket::UnconnectedState; }))
        << "the connection idle longest made room";
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);
    EXPECT_LE(server.ConnectionCount(), most);
}

// Connections that complete no request for the idle time are closed: one
// that never sent a byte, one that stopped in the middle of its head, one
// kept open after its answer. A page's live update only listens, and stays.
TEST_F(WebServerTest, ConnectionsIdleTooLongAreClosedButLiveUpdatesStay) {
    server.SetIdleTimeout(std::chrono::milliseconds(300));
    const quint16 port = Start();
    ASSERT_NE(port, 0);
    const QByteArray cookie = LogIn(port);
    std::vector<QString> heard;
    QWebSocket page(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    upgrade.setRawHeader("Cookie", cookie);
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& m) { heard.push_back(m); });
    page.open(upgrade);
    ASSERT_TRUE(WaitUntil([&] { return !heard.empty(); }));

    const QByteArray head = "GET /login HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray sends[] = {{}, head, head + "\r\n"};
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const QByteArray& bytes : sends) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(clients.back()->waitForConnected(5000));
        clients.back()->write(bytes);
    }
    QByteArray answered;
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(WaitUntil([&] {
            answered += i == 2 ? clients[i]->readAll() : QByteArray();
            return clients[i]->state() == QAbstractSocket::UnconnectedState;
        })) << "connection " << i << " is still open";
    }
    EXPECT_TRUE(answered.startsWith("HTTP/1.1 200")) << answered.toStdString();

    EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);
    const size_t before = heard.size();
    t.Slot(1).SmoothInput = 140;
    EXPECT_TRUE(WaitUntil([&] { return heard.size() > before; })) << "the live update still hears the rotors";
}

}  // namespace
}  // namespace zrk
