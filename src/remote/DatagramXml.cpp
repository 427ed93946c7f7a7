// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/DatagramXml.h"

#include <charconv>
#include <system_error>

#include "control/Steering.h"
#include "platform/Text.h"

namespace zrk {
namespace {

// Turns the text of one datagram into a tree of elements, and text into numbers and bearings.
// ParseDatagramXml checks the length and hands the text to a Reader, whose helpers all move one
// shared position forward, each starting where the last one stopped. A failure in any helper comes
// back up through every open element, so the caller gets a whole tree or nothing. ParseLooseNumber
// and AzimuthDegrees keep no state; the first yields a double, the second checks one against the
// compass range and rounds it.
constexpr int kMaxDepth = 6;
constexpr int kMaxElements = 64;

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// Good for one Document() call: the position and the element count start at zero and are not
// reset. It holds a view, so the datagram's bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<XmlElement> Document() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        if (!SkipMisc()) return std::nullopt;
        XmlElement root;
        if (!Element(root, 1)) return std::nullopt;
        // After the root come blanks, comments and declarations first, then zero bytes. A blank
        // behind a zero byte is refused, as is a second root.
        if (!SkipMisc()) return std::nullopt;
        while (at_ < text_.size() && text_[at_] == '\0') ++at_;
        if (at_ != text_.size()) return std::nullopt;
        return root;
    }

private:
    bool Rest(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    // Moves past `end`; false when it never comes.
    bool SkipPast(std::string_view end) {
        const size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // Blanks, declarations and comments between elements.
    bool SkipMisc() {
        for (;;) {
            while (at_ < text_.size() && IsWhiteSpace(text_[at_])) ++at_;
            if (Rest("<?")) {
                if (!SkipPast("?>")) return false;
            } else if (Rest("<!--")) {
                if (!SkipPast("-->")) return false;
            } else {
                // Anything else is left for the caller to judge. A DOCTYPE ends up in Element(),
                // which refuses it because "!" cannot begin a name.
                return true;
            }
        }
    }

    std::string_view Name() {
        const size_t start = at_;
        while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // Past the attributes to the end of a start tag; true for "/>".
    std::optional<bool> TagEnd() {
        // Inside quotes a ">" or "/>" is part of the value: the tag <a b="x>y"> ends at its second
        // ">".
        char quote = '\0';
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (quote != '\0') {
                if (c == quote) quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return std::nullopt;
            } else if (c == '>') {
                ++at_;
                return false;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '>') {
                at_ += 2;
                return true;
            }
        }
        return std::nullopt;
    }

    // Expects the position at an "&" and adds exactly one character. An unknown entity or a bare
    // "&" fails the whole datagram.
    bool Entity(std::string& out) {
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [name, ch] : kNamed) {
            if (Rest(name)) {
                out.push_back(ch);
                at_ += name.size();
                return true;
            }
        }
        if (!Rest("&#")) return false;
        at_ += 2;
        const bool hex = at_ < text_.size() && (text_[at_] == 'x' || text_[at_] == 'X');
        if (hex) ++at_;
        const size_t end = text_.find(';', at_);
        // Eight digits at most, so that even FFFFFFFF fits the 32 bits of `code`; "&#;" has no
        // digits and is refused.
        if (end == std::string_view::npos || end == at_ || end - at_ > 8) return false;
        unsigned code = 0;
        // For "&#x41;" the digits "41" are read in base 16 and give 65, an "A"; "&#233;" is beyond
        // ASCII and gives "?". The number must run right up to the semicolon.
        const auto [ptr, ec] = std::from_chars(text_.data() + at_, text_.data() + end, code, hex ? 16 : 10);
        if (ec != std::errc() || ptr != text_.data() + end) return false;
        // Only ASCII is kept as itself: names and numbers are ASCII.
        out.push_back(code > 0 && code < 0x80 ? static_cast<char>(code) : '?');
        at_ = end + 1;
        return true;
    }

    bool Element(XmlElement& out, int depth) {
        // The root has depth 1, so a seventh level is refused, which also bounds the recursion.
        // The element count runs over the whole tree, not per parent.
        if (depth > kMaxDepth || ++elements_ > kMaxElements) return false;
        if (!Rest("<")) return false;
        ++at_;
        out.name = std::string(Name());
        if (out.name.empty()) return false;
        const auto selfClosing = TagEnd();
        if (!selfClosing) return false;
        if (*selfClosing) return true;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '&') {
                if (!Entity(out.text)) return false;
            } else if (c != '<') {
                out.text.push_back(c);
                ++at_;
            } else if (Rest("</")) {
                at_ += 2;
                if (!EqualsNoCase(Name(), out.name)) return false;
                while (at_ < text_.size() && IsWhiteSpace(text_[at_])) ++at_;
                if (!Rest(">")) return false;
                ++at_;
                return true;
            } else if (Rest("<!--")) {
                if (!SkipPast("-->")) return false;
            } else if (Rest("<![CDATA[")) {
                // 9 is the length of the opening mark and 3 that of "]]>". What lies between is
                // taken as it stands, with no entities decoded.
                const size_t start = at_ + 9;
                if (!SkipPast("]]>")) return false;
                out.text.append(text_.substr(start, at_ - 3 - start));
            } else if (Rest("<?")) {
                if (!SkipPast("?>")) return false;
            } else {
                // The reference to the new child stays valid during the call, because the
                // recursion adds only to the child's own list, not to this one.
                out.children.emplace_back();
                if (!Element(out.children.back(), depth + 1)) return false;
            }
        }
        return false;  // never closed
    }

    std::string_view text_;
    size_t at_ = 0;
    int elements_ = 0;
};

}  // namespace

const XmlElement* XmlElement::Child(std::string_view childName) const {
    // With duplicates the first in document order wins. The pointer leads into this element's list
    // and lasts only as long as that list is unchanged.
    for (const XmlElement& c : children)
        if (EqualsNoCase(c.name, childName)) return &c;
    return nullptr;
}

std::optional<std::string> DatagramText(std::string_view datagram) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(datagram[i]); };
    const bool bomLittle = datagram.starts_with("\xFF\xFE");
    const bool bomBig = datagram.starts_with("\xFE\xFF");
    // Without a mark: an ASCII character first, and its other byte zero.
    const bool little = bomLittle || (datagram.size() >= 2 && byte(0) != 0 && byte(1) == 0);
    const bool big = bomBig || (!little && datagram.size() >= 2 && byte(0) == 0 && byte(1) != 0);
    if (!little && !big) return std::string(datagram);
    if (datagram.size() % 2 != 0) return std::nullopt;
    std::string text;
    text.reserve(datagram.size() / 2);
    char32_t high = 0;  // the first half of a surrogate pair, 0 for none
    for (size_t i = bomLittle || bomBig ? 2 : 0; i < datagram.size(); i += 2) {
        const auto unit = static_cast<char32_t>(little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (high != 0) return std::nullopt;
            high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high == 0) return std::nullopt;
            AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else {
            if (high != 0) return std::nullopt;
            AppendUtf8(text, unit);
        }
    }
    if (high != 0) return std::nullopt;
    return text;
}

std::optional<XmlElement> ParseDatagramXml(std::string_view datagram) {
    if (datagram.size() > kMaxDatagramBytes) return std::nullopt;
    const std::optional<std::string> text = DatagramText(datagram);
    if (!text) return std::nullopt;
    return Reader(*text).Document();
}

std::optional<uint16_t> AzimuthDegrees(double degrees) {
    if (!(degrees >= 0.0 && degrees <= 360.0)) return std::nullopt;
    return WholeDegrees(degrees, Axis::Azimuth);
}

}  // namespace zrk
