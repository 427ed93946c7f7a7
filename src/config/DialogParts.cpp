// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DialogParts.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include "platform/Text.h"

namespace zrk {

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QSize size = window->frameGeometry().size();
    // Before its first showing the window manager has not framed the window
    // yet; its frame will be like that of the window it belongs to, or of
    // the window it is opened from.
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    if (window->frameGeometry() == window->geometry() && owner && owner != window)
        size += owner->frameGeometry().size() - owner->geometry().size();
    window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

bool HintGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !on_) return true;
    return QObject::eventFilter(watched, event);
}

void GuardHints(QWidget* root, HintGate* gate) {
    root->installEventFilter(gate);
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(gate);
}

void UpperCaseWhileTyping(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& typed) {
        QString upper = typed;
        for (QChar& ch : upper)
            if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ch = QChar(ch.unicode() - 'a' + 'A');
        if (upper == typed) return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
}

std::string Utf8Prefix(const QString& text, size_t maxCharacters) {
    const std::string bytes = text.toStdString();
    return std::string(FirstCharacters(bytes, maxCharacters));
}

}  // namespace zrk
