// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for the addresses the network links listen on (and send
// their reports to): what an address setting may say, the message when it
// says something else, and the warning when other machines can reach the
// link. Plain C++ without sockets; ListenHost.h turns the result into the
// address Qt's sockets take.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// The links that listen on the network, each named in its messages.
enum class NetworkLink { NetworkControl, UdpControl, N1mmRotor, WebPage };

// The link as its messages begin: "Network control", "UDP control",
// "Logger rotor link", "Web page".
std::string_view LinkName(NetworkLink link);

// An IP address as an address setting names it.
struct IpAddress {
    enum class Family {
        V4,
        V6,
        Every,  // "::": every interface, IPv4 and IPv6 alike
    };
    Family family = Family::V4;
    // In network order, an IPv4 address in the first four.
    std::array<std::uint8_t, 16> bytes{};
    // The zone of an IPv6 address ("eth0" of fe80::1%eth0), empty for none.
    std::string scope;

    bool IsLoopback() const;
    // As the messages show it: "127.0.0.1", "fe80::1%eth0", "::".
    std::string Text() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// The address `text` names, blanks around it aside:
// - four decimal numbers 0 to 255 with dots, without leading zeros (not
//   "0", "127.1", "2130706433", "010.0.0.1" or "0x7f.0.0.1", which the C
//   library would take);
// - an IPv6 address, also in brackets, with its zone (an interface's name
//   or number, without blanks) after a "%"; an
//   IPv4-mapped one (::ffff:127.0.0.1) is its IPv4 address, and "::" is
//   every interface;
// - "localhost", in any case, for 127.0.0.1.
// Nothing for anything else.
std::optional<IpAddress> ReadIpAddress(std::string_view text);

// The address `link` listens on, as its setting `text` names it; nothing,
// and the message in `error`: `Web page: "127.1" is not an IP address.`
std::optional<IpAddress> ListenAddress(NetworkLink link, std::string_view text, std::string* error);

// Where a link listens, as its messages say it: the address, and for "::"
// and "0.0.0.0" what they stand for: ":: (every interface)",
// "0.0.0.0 (every IPv4 interface)".
std::string ListenPlace(const IpAddress& address);

// What is said at start when `link` listens on `address`: that other
// machines can reach it; empty on a loopback address.
std::string ReachableWarning(NetworkLink link, const IpAddress& address);

// An address and a port that a link sends to.
struct IpEndpoint {
    IpAddress address;
    std::uint16_t port = 0;
    friend bool operator==(const IpEndpoint&, const IpEndpoint&) = default;
};

// "address:port" ("[address]:port" for IPv6), the address as ReadIpAddress
// takes it and the port 1 to 65535; nothing, and the message in `error`,
// for anything else.
std::optional<IpEndpoint> SendTarget(NetworkLink link, std::string_view text, std::string* error);

}  // namespace zrk
