// SPDX-License-Identifier: GPL-3.0-or-later
// One connection of a line protocol (rotctld's on a network socket, a
// serial controller's on the terminal): the bytes as they arrive, split into
// lines (LF, CR or CR LF), a partial line kept until the rest arrives, each
// line run in turn by the protocol, its replies sent back in the same order.
// A line longer than the protocol takes is discarded, and the protocol is
// told so once; it says what follows: the connection ends, or the rest of
// the line is dropped too and answered at its end. A line may ask for a
// pause before the next one: the session then holds that line's reply and
// everything after it until its owner resumes it. Plain C++ without any
// socket or terminal: the network server and the controller's terminal feed
// it what they read and send back what it returns.
#pragma once

#include <chrono>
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
    // After each line: how long the session is to wait before the next one
    // (and before that line's reply); zero for no wait. Asked once per line.
    virtual std::chrono::milliseconds TakePause() { return std::chrono::milliseconds{0}; }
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

    // A line asked for a pause: its reply and every byte fed since wait
    // until Resume. Feed only gathers bytes meanwhile.
    bool Paused() const { return paused_; }
    std::chrono::milliseconds PauseLength() const { return pause_; }
    // Ends the pause: appends the held reply to `reply`, then runs what was
    // held as Feed would (which may pause again). Returns Open().
    bool Resume(std::string& reply);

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
    bool paused_ = false;
    std::chrono::milliseconds pause_{0};
    std::string heldReply_;  // the reply of the line that asked for the pause
    std::string heldBytes_;  // what came after that line
};

}  // namespace zrk
