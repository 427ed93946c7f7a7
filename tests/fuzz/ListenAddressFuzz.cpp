// SPDX-License-Identifier: GPL-3.0-or-later
// An address setting of a network link, any bytes. What is taken reads
// back as itself from its own text; an IPv4 address is taken only as its
// own dotted quad (or as "localhost"), so no shortened, octal or hex form
// slips through; a send target names a port 1 to 65535 after an address
// that is taken on its own; and a refusal names the link.
#include <string>

#include "FuzzSupport.h"
#include "platform/Text.h"
#include "remote/ListenAddress.h"

namespace {

using zrk::IpAddress;
using zrk::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = zrk::fuzz::AsText(data, size);
    std::string error;
    const std::optional<IpAddress> address = zrk::ListenAddress(zrk::NetworkLink::UdpControl, text, &error);
    if (address) {
        const std::optional<IpAddress> again = zrk::ReadIpAddress(address->Text());
        Require(again && *again == *address, "an address reads back from its own text");
        const std::string_view given = zrk::Trim(text);
        if (address->family == IpAddress::Family::V4 && given.find(':') == std::string_view::npos)
            Require(given == address->Text() || zrk::EqualsNoCase(given, "localhost"), "only the dotted quad itself");
        Require(address->IsLoopback() == zrk::ReachableWarning(zrk::NetworkLink::UdpControl, *address).empty(),
                "every address but a loopback one is warned of");
    } else {
        Require(error.starts_with("UDP control: \""), "the refusal names the link");
    }

    const std::optional<zrk::IpEndpoint> target = zrk::SendTarget(zrk::NetworkLink::N1mmRotor, text, &error);
    if (target) {
        Require(target->port >= 1, "a port 1 to 65535");
        const std::string_view given = zrk::Trim(text);
        Require(zrk::ReadIpAddress(given.substr(0, given.rfind(':'))) == target->address,
                "the address before the port is taken on its own");
    } else {
        Require(error.starts_with("Logger rotor link: \""), "the refusal names the link");
    }
    return 0;
}
