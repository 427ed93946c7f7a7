// SPDX-License-Identifier: GPL-3.0-or-later
// The small XML that loggers and SDR programs put into one UDP datagram
// (<PST>...</PST>, <N1MMRotor>...</N1MMRotor>): one root element, child
// elements with text, nothing that needs a real XML library. Reading is
// strict about structure and lenient about numbers (ParseLooseNumber in
// platform/NumberGrammars.h), as the senders are:
// a datagram whose structure does not hold together is dropped whole, so a
// cut or garbled datagram never turns a rotor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

// Longest datagram read; a longer one is dropped unread. What the loggers
// send is a few hundred bytes.
constexpr size_t kMaxDatagramBytes = 2048;

struct XmlElement {
    std::string name;
    std::string text;  // its own text, between and around its children, entities decoded
    std::vector<XmlElement> children;

    // The first child of that name (upper and lower case alike), or nullptr.
    const XmlElement* Child(std::string_view childName) const;
};

// The text of a datagram as UTF-8: one in UTF-16 (which some Windows
// senders write, little- or big-endian, with or without a byte-order mark:
// told by the zero bytes of its ASCII characters) transcoded, any other
// taken as it is. Nothing for UTF-16 that is cut (an odd number of bytes)
// or holds half of a surrogate pair.
std::optional<std::string> DatagramText(std::string_view datagram);

// The root element of a datagram, or nothing when the datagram is longer
// than kMaxDatagramBytes, nests deeper than a few levels, holds more than a
// few dozen elements, or is not well-formed. It is read as DatagramText
// gives it. An XML declaration, comments and a byte-order mark before the
// root, and blanks or zero bytes after it, are allowed; attributes are read
// past.
std::optional<XmlElement> ParseDatagramXml(std::string_view datagram);

// A bearing of 0 to 360 degrees as a whole-degree target of 0 to 360, as
// the operator's entry takes it (360 stays 360: on a south-centred slot it
// is the clockwise end, 0 the counter-clockwise one); nothing for a
// negative, a larger or a non-finite value.
std::optional<uint16_t> AzimuthDegrees(double degrees);

}  // namespace zrk
