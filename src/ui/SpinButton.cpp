// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SpinButton.h"

#include <QKeyEvent>
#include <QToolButton>

namespace zrk {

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
    if (event->key() == Qt::Key_Up) emit UpClick();
    else if (event->key() == Qt::Key_Down) emit DownClick();
    else QWidget::keyPressEvent(event);
}

void SpinButton::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace zrk
