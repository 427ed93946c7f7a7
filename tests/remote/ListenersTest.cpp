// SPDX-License-Identifier: GPL-3.0-or-later
// Every network link started for real on each address text: the forms the
// C library would also take are refused by every one of them with a
// message that names the link, and the loopback forms are listened on.
// Every TCP listener goes on accepting after the program ran out of
// descriptors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "control/RotorControl.h"
#include "remote/ListenHost.h"
#include "remote/LoggerLinks.h"
#include "remote/NetworkServer.h"
#include "remote/NetworkTestSupport.h"
#include "remote/WebServer.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// A loopback UDP port free now.
quint16 FreeUdpPort() {
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    return probe.localPort();
}

// The address text as it stands in a host:port setting.
std::string WithPort(const std::string& host, quint16 port) {
    const bool bare6 = host.find(':') != std::string::npos && host.find('[') == std::string::npos;
    return (bare6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

struct Outcome {
    bool started = false;
    QString error;
    bool listening = false;
};

struct Link {
    const char* name;  // how its messages begin
    // The setting the address text goes into, as it is written there.
    std::function<std::string(const std::string& text)> setting;
    // The link started on settings of its own with that setting.
    std::function<Outcome(RotorTable& table, LinkSettings& links, const std::string& setting)> start;
    const char* refusal;  // what the message says of the setting
};

RotorTable TableWithOneRotor() {
    RotorTable table;
    test::EnableWithFileDefaults(table, 1, "HF beam");
    BuildCalibration(table);
    return table;
}

const Link kLinks[] = {
    {"Network control", [](const std::string& text) { return text; },
     [](RotorTable& t, LinkSettings& links, const std::string& setting) {
         links.NetworkControl = true;
         links.NetworkAddress = setting;
         links.NetworkPort = test::FreePortBase(1);
         NetworkServer server(t, links);
         Outcome o;
         o.started = server.Start(&o.error);
         o.listening = server.ListeningPort(1) != 0;
         return o;
     },
     "is not an IP address."},
    {"UDP control", [](const std::string& text) { return text; },
     [](RotorTable& t, LinkSettings& links, const std::string& setting) {
         links.UdpControl = true;
         links.UdpControlAddress = setting;
         links.UdpControlPort = FreeUdpPort();
         UdpControlLink link(t, links);
         Outcome o;
         o.started = link.Start(&o.error);
         o.listening = link.ListeningPort() != 0;
         return o;
     },
     "is not an IP address."},
    {"Logger rotor link", [](const std::string& text) { return text; },
     [](RotorTable& t, LinkSettings& links, const std::string& setting) {
         links.N1mmRotor = true;
         links.N1mmRotorAddress = setting;
         links.N1mmRotorPort = 0;
         links.N1mmStatusTarget = WithPort("127.0.0.1", FreeUdpPort());
         N1mmRotorLink link(t, links);
         Outcome o;
         o.started = link.Start(&o.error);
         o.listening = link.ListeningPort() != 0;
         return o;
     },
     "is not an IP address."},
    // The logger rotor link's reports, sent to N1mmStatusTarget.
    {"Logger rotor link", [](const std::string& text) { return WithPort(text, FreeUdpPort()); },
     [](RotorTable& t, LinkSettings& links, const std::string& setting) {
         links.N1mmRotor = true;
         links.N1mmRotorAddress = "127.0.0.1";
         links.N1mmRotorPort = 0;
         links.N1mmStatusTarget = setting;
         N1mmRotorLink link(t, links);
         Outcome o;
         o.started = link.Start(&o.error);
         o.listening = link.ListeningPort() != 0;
         return o;
     },
     "is not an address and port (such as 127.0.0.1:13010)."},
    {"Web page", [](const std::string& text) { return text; },
     [](RotorTable& t, LinkSettings& links, const std::string& setting) {
         links.WebControl = true;
         links.WebAddress = setting;
         links.WebPort = 0;  // any free port
         WebServer server(t, links);
         Outcome o;
         o.started = server.Start(&o.error);
         o.listening = server.ListeningPort() != 0;
         return o;
     },
     "is not an IP address."},
};

TEST(Listeners, EveryLinkRefusesTheCLibrarysLooseForms) {
    for (const Link& link : kLinks) {
        for (const char* text :
             {"0", "010.0.0.1", "127.1", "2130706433", "0x7f.0.0.1", "[127.0.0.1]", "rotor.example"}) {
            RotorTable table = TableWithOneRotor();
            LinkSettings links;
            const std::string setting = link.setting(text);
            const Outcome o = link.start(table, links, setting);
            EXPECT_FALSE(o.started) << link.name << " took " << setting;
            EXPECT_FALSE(o.listening) << link.name << " listens for " << setting;
            EXPECT_EQ(o.error.toStdString(), std::string(link.name) + ": \"" + setting + "\" " + link.refusal);
        }
    }
}

TEST(Listeners, EveryLinkTakesTheLoopbackForms) {
    for (const Link& link : kLinks) {
        for (const char* text : {"127.0.0.1", "localhost", "::1", "[::1]", "::ffff:127.0.0.1"}) {
            RotorTable table = TableWithOneRotor();
            LinkSettings links;
            const std::string setting = link.setting(text);
            const Outcome o = link.start(table, links, setting);
            EXPECT_TRUE(o.started) << link.name << ' ' << setting << ": " << o.error.toStdString();
            EXPECT_TRUE(o.listening) << link.name << ' ' << setting;
        }
    }
}

// Every descriptor the test program may open taken, under a soft limit
// lowered for the purpose to a little above the highest open now; all given
// back at the end.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (rlim_t i = 0; i < lowered.rlim_cur; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            taken_.push_back(fd);
        }
        EXPECT_LT(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0) << "a descriptor is left";
    }
    ~DescriptorsUsedUp() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// Runs the event loop until `done`; false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A TCP listener started on loopback, and a request it answers.
struct TcpListener {
    const char* name;
    // Starts it; the port it listens on.
    std::function<quint16(RotorTable& table, LinkSettings& links, std::unique_ptr<QObject>& link)> start;
    std::function<QByteArray(quint16 port)> request;
    const char* replyBegins;
};

const TcpListener kTcpListeners[] = {
    {"network control",
     [](RotorTable& t, LinkSettings& links, std::unique_ptr<QObject>& link) {
         links.NetworkControl = true;
         links.NetworkAddress = "127.0.0.1";
         links.NetworkPort = test::FreePortBase(1);
         auto server = std::make_unique<NetworkServer>(t, links);
         QString error;
         EXPECT_TRUE(server->Start(&error)) << error.toStdString();
         const quint16 port = server->ListeningPort(1);
         link = std::move(server);
         return port;
     },
     [](quint16) { return QByteArray("_\n"); }, "ZRK Rotator rotor 1: HF beam\n"},
    {"web page",
     [](RotorTable& t, LinkSettings& links, std::unique_ptr<QObject>& link) {
         links.WebControl = true;
         links.WebAddress = "127.0.0.1";
         links.WebPort = 0;  // any free port
         auto server = std::make_unique<WebServer>(t, links);
         QString error;
         EXPECT_TRUE(server->Start(&error)) << error.toStdString();
         const quint16 port = server->ListeningPort();
         link = std::move(server);
         return port;
     },
     [](quint16 port) {
         return "GET /login HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n";
     },
     "HTTP/1.1 200 "},
};

// A connection that comes while the program has no descriptor left is
// closed at once (not left waiting), and the listener accepts again once
// descriptors are free: Qt alone would stop accepting for good.
TEST(Listeners, EveryTcpListenerAcceptsAgainAfterTheDescriptorsRanOut) {
    for (const TcpListener& listener : kTcpListeners) {
        SCOPED_TRACE(listener.name);
        RotorTable table = TableWithOneRotor();
        LinkSettings links;
        std::unique_ptr<QObject> link;
        const quint16 port = listener.start(table, links, link);
        ASSERT_NE(port, 0);
        // Its descriptor made before they run out; the server's end cannot be.
        const int stranded = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(stranded, 0);
        {
            DescriptorsUsedUp full;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(stranded, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_TRUE(WaitUntil([&] {
                pollfd p{stranded, POLLIN, 0};
                char byte = 0;
                return ::poll(&p, 1, 0) == 1 && ::recv(stranded, &byte, 1, MSG_DONTWAIT) <= 0;
            })) << "a connection the listener could not take is left waiting";
        }
        ::close(stranded);
        QTcpSocket later;
        later.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(later.waitForConnected(5000));
        later.write(listener.request(port));
        QByteArray reply;
        EXPECT_TRUE(WaitUntil([&] {
            reply += later.readAll();
            return reply.contains('\n');
        })) << "not accepting again";
        EXPECT_TRUE(reply.startsWith(listener.replyBegins)) << reply.toStdString();
    }
}

TEST(Listeners, SocketsTakeEveryInterfaceForBothFamilies) {
    EXPECT_EQ(ToQHostAddress(*ReadIpAddress("::")), QHostAddress(QHostAddress::Any)) << "both IPv4 and IPv6";
    EXPECT_EQ(ToQHostAddress(*ReadIpAddress("0.0.0.0")), QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(ToQHostAddress(*ReadIpAddress("::ffff:127.0.0.1")), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(ToQHostAddress(*ReadIpAddress("[::1]")), QHostAddress(QHostAddress::LocalHostIPv6));
    const QHostAddress scoped = ToQHostAddress(*ReadIpAddress("fe80::1%eth0"));
    EXPECT_EQ(scoped.toString(), QStringLiteral("fe80::1%eth0"));
}

}  // namespace
}  // namespace zrk
