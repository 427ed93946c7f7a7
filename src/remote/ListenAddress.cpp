// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ListenAddress.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/Text.h"

namespace zrk {
namespace {

struct LinkWords {
    std::string_view name;        // begins the link's messages
    std::string_view inSentence;  // the same within a sentence
    std::string_view reach;       // what other machines can do once they reach it
};

// In the order of NetworkLink.
constexpr LinkWords kLinkWords[] = {
    {"Network control", "network control", "turn the rotators"},
    {"UDP control", "UDP control", "turn the rotators"},
    {"Logger rotor link", "the logger rotor link", "turn the rotators"},
    {"Web page", "the web page", "turn the rotators once logged in"},
};

const LinkWords& WordsOf(NetworkLink link) { return kLinkWords[static_cast<size_t>(link)]; }

constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// One part of a dotted quad: 0 to 255, decimal, no leading zero.
std::optional<std::uint8_t> QuadPart(std::string_view part) {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    int value = 0;
    for (char ch : part) {
        if (!IsDigit(ch)) return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Four parts with dots, into out[0..3].
bool ReadQuad(std::string_view text, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.');
        if ((dot == std::string_view::npos) != (i == 3)) return false;
        const std::optional<std::uint8_t> part = QuadPart(text.substr(0, dot));
        if (!part) return false;
        out[i] = *part;
        text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
    }
    return true;
}

std::optional<std::uint16_t> HexGroup(std::string_view group) {
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char ch : group) {
        unsigned digit = 0;
        if (IsDigit(ch)) digit = static_cast<unsigned>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

// The groups of one side of "::" as 16-bit words; a dotted quad may end the
// last side and counts as two groups.
bool ReadGroups(std::string_view text, bool last, std::vector<std::uint16_t>& words) {
    if (text.empty()) return true;
    while (true) {
        const size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && last && group.find('.') != std::string_view::npos) {
            std::uint8_t quad[4];
            if (!ReadQuad(group, quad)) return false;
            words.push_back(static_cast<std::uint16_t>(quad[0] << 8 | quad[1]));
            words.push_back(static_cast<std::uint16_t>(quad[2] << 8 | quad[3]));
            return true;
        }
        const std::optional<std::uint16_t> word = HexGroup(group);
        if (!word) return false;
        words.push_back(*word);
        if (colon == std::string_view::npos) return true;
        text.remove_prefix(colon + 1);
    }
}

// The 16 bytes of an IPv6 address without its zone.
bool ReadIpv6(std::string_view text, std::array<std::uint8_t, 16>& bytes) {
    const size_t gap = text.find("::");
    std::vector<std::uint16_t> head, tail;
    if (gap == std::string_view::npos) {
        if (!ReadGroups(text, true, head) || head.size() != 8) return false;
    } else {
        const std::string_view after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos) return false;
        if (!ReadGroups(text.substr(0, gap), false, head) || !ReadGroups(after, true, tail)) return false;
        if (head.size() + tail.size() > 7) return false;
    }
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
    for (size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i] & 0xff);
    }
    return true;
}

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::string_view LinkName(NetworkLink link) { return WordsOf(link).name; }

bool IpAddress::IsLoopback() const {
    switch (family) {
    case Family::V4: return bytes[0] == 127;
    case Family::V6: {
        std::array<std::uint8_t, 16> one{};
        one[15] = 1;
        return bytes == one;
    }
    case Family::Every: return false;
    }
    return false;
}

std::string IpAddress::Text() const {
    if (family == Family::Every) return "::";
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    std::string out(text);
    if (!scope.empty()) out += '%' + scope;
    return out;
}

std::optional<IpAddress> ReadIpAddress(std::string_view given) {
    std::string_view text = Trim(given);
    IpAddress address;
    if (EqualsNoCase(text, "localhost")) {
        address.bytes = {127, 0, 0, 1};
        return address;
    }
    // Brackets, as in a URL, around an IPv6 address only.
    const bool bracketed = text.size() > 2 && text.front() == '[' && text.back() == ']';
    if (bracketed) text = text.substr(1, text.size() - 2);
    if (text.find(':') == std::string_view::npos) {
        if (bracketed || !ReadQuad(text, address.bytes.data())) return std::nullopt;
        return address;
    }
    address.family = IpAddress::Family::V6;
    if (const size_t percent = text.rfind('%'); percent != std::string_view::npos) {
        // An interface's name or number: no blank or control character in it.
        const std::string_view zone = text.substr(percent + 1);
        const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f; };
        if (std::any_of(zone.begin(), zone.end(), blank)) return std::nullopt;
        address.scope = std::string(zone);
        text = text.substr(0, percent);
    }
    if (!ReadIpv6(text, address.bytes)) return std::nullopt;
    if (address.bytes == std::array<std::uint8_t, 16>{}) return IpAddress{IpAddress::Family::Every, {}, {}};
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin())) {
        IpAddress v4;
        std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
        return v4;
    }
    return address;
}

std::optional<IpAddress> ListenAddress(NetworkLink link, std::string_view text, std::string* error) {
    std::optional<IpAddress> address = ReadIpAddress(text);
    if (!address && error) {
        *error = std::string(LinkName(link)) + ": \"" + std::string(Trim(text)) + "\" is not an IP address.";
    }
    return address;
}

std::string ListenPlace(const IpAddress& address) {
    std::string where = address.Text();
    if (address.family == IpAddress::Family::Every) where += " (every interface)";
    else if (address.family == IpAddress::Family::V4 && address.bytes == std::array<std::uint8_t, 16>{})
        where += " (every IPv4 interface)";
    return where;
}

std::string ReachableWarning(NetworkLink link, const IpAddress& address) {
    if (address.IsLoopback()) return {};
    const LinkWords& words = WordsOf(link);
    return std::string(words.inSentence) + " listens on " + ListenPlace(address) + ": other machines can reach it and " +
           std::string(words.reach);
}

std::optional<IpEndpoint> SendTarget(NetworkLink link, std::string_view given, std::string* error) {
    const std::string_view text = Trim(given);
    const size_t colon = text.rfind(':');
    std::optional<IpEndpoint> target;
    if (colon != std::string_view::npos) {
        const std::string_view host = text.substr(0, colon);
        const std::string_view digits = Trim(text.substr(colon + 1));
        unsigned port = 0;
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        const std::optional<IpAddress> address = ReadIpAddress(host);
        if (address && failed == std::errc() && end == digits.data() + digits.size() && port >= 1 && port <= 65535)
            target = IpEndpoint{*address, static_cast<std::uint16_t>(port)};
    }
    if (!target && error) {
        *error = std::string(LinkName(link)) + ": \"" + std::string(text) +
                 "\" is not an address and port (such as 127.0.0.1:13010).";
    }
    return target;
}

}  // namespace zrk
