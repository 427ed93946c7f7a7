// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SpinButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace zrk {

// Turns a click on either arrow button, or an Up or Down key press, into the same two signals. The
// buttons refuse focus and the widget takes it itself before it emits, so the keys work right
// after a click. Focus changes request a repaint, which draws or drops the mark in the margin that
// the resize step keeps free.
SpinButton::SpinButton(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(false);
    }
    setFocusPolicy(Qt::StrongFocus);
    connect(up_, &QToolButton::clicked, this, [this] {
        setFocus();
        emit UpClick();
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        setFocus();
        emit DownClick();
    });
}

void SpinButton::keyPressEvent(QKeyEvent* event) {
    // A held key repeats the signal, unlike a held button, whose auto-repeat is off.
    if (event->key() == Qt::Key_Up) emit UpClick();
    else if (event->key() == Qt::Key_Down) emit DownClick();
    else QWidget::keyPressEvent(event);
}

void SpinButton::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void SpinButton::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void SpinButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    // The focus mark, in the margin that the arrows leave free.
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), kFocusMargin));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its line, so moving in by half its width keeps the whole stroke
    // visible.
    const int half = kFocusMargin / 2;
    p.drawRect(rect().adjusted(half, half, -half, -half));
}

void SpinButton::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
    const int half = inner.height() / 2;
    up_->setGeometry(inner.x(), inner.y(), inner.width(), half);
    // Takes the odd pixel: an inner height of 21 splits into 10 and 11.
    down_->setGeometry(inner.x(), inner.y() + half, inner.width(), inner.height() - half);
}

}  // namespace zrk
