// SPDX-License-Identifier: GPL-3.0-or-later
// Every network link started for real on each address text: the forms the
// C library would also take are refused by every one of them with a
// message that names the link, and the loopback forms are listened on.
#include <functional>
#include <string>

#include <gtest/gtest.h>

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
