// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/LineSession.h"

namespace zrk {

bool LineSession::Feed(std::string_view bytes, std::string& reply) {
    if (paused_) {
        if (open_) heldBytes_.append(bytes);
        return open_;
    }
    size_t start = 0;
    while (open_ && !paused_) {
        const size_t end = bytes.find_first_of("\r\n", start);
        const std::string_view piece = bytes.substr(start, end == std::string_view::npos ? end : end - start);
        if (!dropping_ && partial_.size() + piece.size() > options_.maxLineBytes) {
            partial_.clear();
            dropping_ = true;
            droppedReply_.clear();
            if (!protocol_->LineTooLong(droppedReply_)) {
                End();
                break;
            }
        }
        if (end == std::string_view::npos) {
            if (!dropping_) partial_.append(piece);
            break;
        }
        start = end + 1;
        if (dropping_) {
            dropping_ = false;
            reply += droppedReply_;
        } else if (partial_.empty()) {
            Line(piece, reply);
        } else {
            partial_.append(piece);
            Line(partial_, reply);
            partial_.clear();
        }
        if (paused_) heldBytes_.assign(bytes.substr(start));
    }
    return open_;
}

bool LineSession::Resume(std::string& reply) {
    if (!paused_) return open_;
    paused_ = false;
    reply += heldReply_;
    heldReply_.clear();
    const std::string held = std::move(heldBytes_);
    heldBytes_.clear();
    return Feed(held, reply);
}

void LineSession::Line(std::string_view line, std::string& reply) {
    const size_t replyStart = reply.size();
    if (!protocol_->RunLine(line, reply)) {
        End();
        return;
    }
    const std::chrono::milliseconds pause = protocol_->TakePause();
    if (pause <= std::chrono::milliseconds{0}) return;
    paused_ = true;
    pause_ = pause;
    heldReply_.assign(reply, replyStart, std::string::npos);
    reply.resize(replyStart);
}

void LineSession::End() {
    open_ = false;
    partial_.clear();
    dropping_ = false;
}

}  // namespace zrk
