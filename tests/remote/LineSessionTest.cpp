// SPDX-License-Identifier: GPL-3.0-or-later
// The line session that every line protocol shares, with a protocol that
// only records what it is given: the lines whole however the bytes are cut,
// an over-long line told once and answered at its end or ending the
// connection, as the protocol says.
#include "remote/LineSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zrk {
namespace {

constexpr size_t kLongest = 8;

// Replies "<line>" to each line; "end" ends the connection.
class Recorder final : public LineProtocol {
public:
    Recorder(bool endOnTooLong, int& tooLong) : endOnTooLong_(endOnTooLong), tooLong_(tooLong) {}
    bool RunLine(std::string_view line, std::string& reply) override {
        reply += "<" + std::string(line) + ">";
        return line != "end";
    }
    bool LineTooLong(std::string& answer) override {
        ++tooLong_;
        answer = "?";
        return !endOnTooLong_;
    }

private:
    bool endOnTooLong_;
    int& tooLong_;
};

struct Case {
    const char* what;
    std::string stream;
    bool endOnTooLong;
    std::string replies;
    int toldTooLong;
    bool open;
    std::string repliesAfter;  // to "\nmore\n" fed afterwards
};

TEST(LineSession, SplitsLinesAndTellsOfOverLongOnesOnce) {
    const Case cases[] = {
        {"line ends", "a\rb\nc\r\n\nd", false, "<a><b><c><><>", 0, true, "<d><more>"},
        {"the longest line", "12345678\n", false, "<12345678>", 0, true, "<><more>"},
        {"dropped to its end", "123456789\nx\n", false, "?<x>", 1, true, "<><more>"},
        {"a long run told once", std::string(100, 'z') + "\r\nx\n", false, "?<><x>", 1, true, "<><more>"},
        {"two long lines", "123456789\n123456789\n", false, "??", 2, true, "<><more>"},
        {"answered at its end only", "123456789", false, "", 1, true, "?<more>"},
        {"ending at once", "a\n123456789", true, "<a>", 1, false, ""},
        {"nothing after the end", "a\nend\nb\n123456789\n", true, "<a><end>", 0, false, ""},
    };
    for (const Case& c : cases) {
        // In one piece, and byte by byte.
        for (const bool bytewise : {false, true}) {
            int told = 0;
            LineSession session(std::make_unique<Recorder>(c.endOnTooLong, told), {.maxLineBytes = kLongest});
            std::string reply;
            bool open = true;
            if (bytewise) {
                for (const char ch : c.stream) open = session.Feed(std::string_view(&ch, 1), reply);
            } else {
                open = session.Feed(c.stream, reply);
            }
            EXPECT_EQ(reply, c.replies) << c.what << (bytewise ? ", byte by byte" : "");
            EXPECT_EQ(told, c.toldTooLong) << c.what << (bytewise ? ", byte by byte" : "");
            EXPECT_EQ(open, c.open) << c.what;
            EXPECT_EQ(session.Open(), c.open) << c.what;
            reply.clear();
            EXPECT_EQ(session.Feed("\nmore\n", reply), c.open) << c.what;
            EXPECT_EQ(reply, c.repliesAfter) << c.what;
        }
    }
}

}  // namespace
}  // namespace zrk
