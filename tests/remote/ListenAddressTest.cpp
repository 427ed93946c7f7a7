// SPDX-License-Identifier: GPL-3.0-or-later
// The one address rule of the network links: the forms it takes and the
// ones the C library or Qt would also take, the link each message names,
// the warning for an address other machines can reach, and the send target
// of the logger rotor link.
#include <gtest/gtest.h>

#include "remote/ListenAddress.h"

namespace zrk {
namespace {

constexpr NetworkLink kEveryLink[] = {NetworkLink::NetworkControl, NetworkLink::UdpControl, NetworkLink::N1mmRotor,
                                      NetworkLink::WebPage};

TEST(ListenAddress, TakesDottedQuadsIpv6AndLocalhostOnly) {
    const struct {
        const char* text;
        const char* address;  // as Text() shows it; nullptr: refused
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {" 192.168.1.20 ", "192.168.1.20"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"localhost", "127.0.0.1"},
        {"LocalHost", "127.0.0.1"},
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"::", "::"},
        {"[::]", "::"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::FFFF:7f00:1", "127.0.0.1"},
        {"fe80::1", "fe80::1"},
        {"FE80::A", "fe80::a"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"[fe80::1%eth0]", "fe80::1%eth0"},
        {"fe80::1%", "fe80::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        {"0001::", "1::"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        // What inet_aton would take as well.
        {"0", nullptr},
        {"127.1", nullptr},
        {"2130706433", nullptr},
        {"010.0.0.1", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"127.0.0.01", nullptr},
        {"256.0.0.1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.", nullptr},
        {"1..2.3", nullptr},
        {"+1.2.3.4", nullptr},
        // What Qt would take as well.
        {"::ffff: 127.0.0.1", nullptr},
        {":: 1", nullptr},
        {"1:2:3:4:5:6:7:8::", nullptr},
        // Neither.
        {"::ffff:010.0.0.1", nullptr},
        {"::ffff:1.2.3", nullptr},
        {"1.2.3.4::", nullptr},
        {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1::2::3", nullptr},
        {":::", nullptr},
        {":1::", nullptr},
        {"1::2:", nullptr},
        {"00001::", nullptr},
        {"fe80::1%a%b", nullptr},
        {"fe80::1%eth 0", nullptr},
        {"[127.0.0.1]", nullptr},
        {"[::1", nullptr},
        {"[]", nullptr},
        {"rotor.example", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<IpAddress> address = ReadIpAddress(c.text);
        if (c.address == nullptr) {
            EXPECT_FALSE(address) << '"' << c.text << "\" taken as " << address->Text();
        } else {
            ASSERT_TRUE(address) << c.text;
            EXPECT_EQ(address->Text(), c.address) << c.text;
        }
    }
    EXPECT_EQ(ReadIpAddress("::")->family, IpAddress::Family::Every) << "IPv4 and IPv6 alike";
    EXPECT_EQ(ReadIpAddress("::ffff:0.0.0.0")->family, IpAddress::Family::V4) << "every IPv4 interface alone";
}

TEST(ListenAddress, RefusalNamesTheLinkAndTheText) {
    const struct {
        NetworkLink link;
        const char* name;
    } links[] = {
        {NetworkLink::NetworkControl, "Network control"},
        {NetworkLink::UdpControl, "UDP control"},
        {NetworkLink::N1mmRotor, "Logger rotor link"},
        {NetworkLink::WebPage, "Web page"},
    };
    for (const auto& l : links) {
        const struct {
            const char* text;
            const char* shown;
        } refused[] = {{"0", "0"}, {"010.0.0.1", "010.0.0.1"}, {"127.1", "127.1"}, {"2130706433", "2130706433"},
                       {" rotor.example ", "rotor.example"}};
        for (const auto& r : refused) {
            std::string error;
            EXPECT_FALSE(ListenAddress(l.link, r.text, &error)) << l.name << ' ' << r.text;
            EXPECT_EQ(error, std::string(l.name) + ": \"" + r.shown + "\" is not an IP address.");
        }
        std::string error = "untouched";
        EXPECT_TRUE(ListenAddress(l.link, "127.0.0.1", &error));
        EXPECT_EQ(error, "untouched");
    }
}

TEST(ListenAddress, OtherMachinesReachingALinkAreWarnedOf) {
    const struct {
        const char* text;
        const char* where;  // nullptr: no warning
    } cases[] = {
        {"127.0.0.1", nullptr},
        {"127.0.0.2", nullptr},
        {"localhost", nullptr},
        {"::1", nullptr},
        {"::ffff:127.0.0.1", nullptr},
        {"192.168.1.20", "192.168.1.20"},
        {"0.0.0.0", "0.0.0.0 (every IPv4 interface)"},
        {"::", ":: (every interface)"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"::2", "::2"},
    };
    for (const auto& c : cases) {
        for (const NetworkLink link : kEveryLink) {
            const std::string warning = ReachableWarning(link, *ReadIpAddress(c.text));
            if (c.where == nullptr) {
                EXPECT_EQ(warning, "") << c.text;
                continue;
            }
            EXPECT_NE(warning.find(std::string(" listens on ") + c.where + ": other machines can reach it and turn "),
                      std::string::npos)
                << warning;
        }
    }
    EXPECT_EQ(ReachableWarning(NetworkLink::NetworkControl, *ReadIpAddress("192.168.1.20")),
              "network control listens on 192.168.1.20: other machines can reach it and turn the rotators");
    EXPECT_EQ(ReachableWarning(NetworkLink::UdpControl, *ReadIpAddress("0.0.0.0")).rfind("UDP control listens", 0), 0u);
    EXPECT_EQ(ReachableWarning(NetworkLink::N1mmRotor, *ReadIpAddress("::")).rfind("the logger rotor link listens", 0),
              0u);
    EXPECT_EQ(ReachableWarning(NetworkLink::WebPage, *ReadIpAddress("::")).rfind("the web page listens", 0), 0u);
}

TEST(ListenAddress, SendTargetIsAnAddressAndAPort) {
    const struct {
        const char* text;
        const char* address;  // nullptr: refused
        int port;
    } cases[] = {
        {"127.0.0.1:13010", "127.0.0.1", 13010},
        {" localhost:13010 ", "127.0.0.1", 13010},
        {"192.168.1.255:13010", "192.168.1.255", 13010},
        {"[::1]:1", "::1", 1},
        {"[::ffff:127.0.0.1]:65535", "127.0.0.1", 65535},
        {"::1:13010", "::1", 13010},
        {"0:13010", nullptr, 0},
        {"010.0.0.1:13010", nullptr, 0},
        {"127.1:13010", nullptr, 0},
        {"2130706433:13010", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:+13010", nullptr, 0},
        {"127.0.0.1:13010x", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1", nullptr, 0},
        {"[127.0.0.1]:13010", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<IpEndpoint> target = SendTarget(NetworkLink::N1mmRotor, c.text, &error);
        if (c.address == nullptr) {
            EXPECT_FALSE(target) << c.text;
            EXPECT_EQ(error.rfind("Logger rotor link: \"", 0), 0u) << error;
            EXPECT_NE(error.find("\" is not an address and port"), std::string::npos) << error;
        } else {
            ASSERT_TRUE(target) << c.text << ": " << error;
            EXPECT_EQ(target->address.Text(), c.address) << c.text;
            EXPECT_EQ(target->port, c.port) << c.text;
        }
    }
}

}  // namespace
}  // namespace zrk
