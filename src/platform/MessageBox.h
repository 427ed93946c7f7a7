// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box of the program goes through here, so that tests can read
// what would have been shown and answer it instead of an operator.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace zrk {

// The program's name, as its main window and its message boxes are titled.
inline const QString kProgramTitle = QStringLiteral("ZRK Rotator");

enum class MessageKind { Information, Error };

struct MessageRecord {
    MessageKind kind;
    QString title;
    QString text;
};

// Shows a modal box with one OK button and the text as plain text. The timers and the desktop bus keep
// running while it is open (the box runs its own event loop).
void ShowMessage(QWidget* parent, MessageKind kind, const QString& title, const QString& text);

// The error box of input validation: titled "Error".
inline void ShowError(QWidget* parent, const QString& text) {
    ShowMessage(parent, MessageKind::Error, QStringLiteral("Error"), text);
}

// Tests replace the box: the handler gets each message instead of the
// operator and returns when the "operator" has answered. Pass nullptr to
// show real boxes again.
using MessageHandler = std::function<void(const MessageRecord&)>;
void SetMessageHandler(MessageHandler handler);

}  // namespace zrk
