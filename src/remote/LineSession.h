// SPDX-License-Identifier: GPL-3.0-or-later
// One connection of a line protocol (rotctld's on a network socket, a
// serial controller's on the terminal): the bytes as they arrive, split into
// lines (LF, CR or CR LF), a partial line kept until the rest arrives, each
// line run in turn by the protocol, its replies sent back in the same order.
// A line longer than the protocol takes is discarded, and the protocol is
// told so once; it says what follows: the connection ends, or the rest of
// the line is dropped too and answered at its end. Plain C++ without any
// socket or terminal: the network server and the controller's terminal feed
// it what they read and send back what it returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zrk {

// What a line protocol does with the lines of one connection.
class LineProtocol {
public:
    virtual ~LineProtocol() = default;
    // Runs one line (without its line end) and appends the reply to
    // `reply`. False ends the connection: no later line is run.
    virtual bool RunLine(std::string_view line, std::string& reply) = 0;
    // The line being gathered has grown over the longest the session takes,
    // and what came of it is discarded. False ends the connection at once;
    // otherwise the rest of the line is dropped as it comes, and `answer`
    // (empty for none) is the reply when its end arrives.
    virtual bool LineTooLong(std::string& answer) = 0;
};

class LineSession {
public:
    struct Options {
        // Longest line taken, without its line end.
        size_t maxLineBytes = 0;
    };

    LineSession(std::unique_ptr<LineProtocol> protocol, Options options)
        : protocol_(std::move(protocol)), options_(options) {}

    // Appends the replies to every line that `bytes` completes to `reply`.
    // Returns false once the connection is to end; the replies to the lines
    // before that are still appended, and anything fed afterwards is ignored.
    bool Feed(std::string_view bytes, std::string& reply);

    bool Open() const { return open_; }

private:
    // One whole line.
    void Line(std::string_view line, std::string& reply);
    void End();

    std::unique_ptr<LineProtocol> protocol_;
    Options options_;
    std::string partial_;
    bool dropping_ = false;     // discarding the rest of an over-long line
    std::string droppedReply_;  // the protocol's answer to it, sent at its end
    bool open_ = true;
};

}  // namespace zrk
