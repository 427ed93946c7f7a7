// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/LineSession.h"

namespace zrk {

bool LineSession::Feed(std::string_view bytes, std::string& reply) {
    size_t start = 0;
    while (open_) {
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
    }
    return open_;
}

void LineSession::Line(std::string_view line, std::string& reply) {
    if (!protocol_->RunLine(line, reply)) End();
}

void LineSession::End() {
    open_ = false;
    partial_.clear();
    dropping_ = false;
}

}  // namespace zrk
