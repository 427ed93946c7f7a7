// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MessageBox.h"

#include <utility>

namespace zrk {
namespace {
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
}  // namespace

void SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
    if (Handler()) {
        Handler()(MessageRecord{kind, title, text});
        return;
    }
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    // The texts quote file names, settings and what other programs sent;
    // as rich text they could draw pictures and links.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace zrk
