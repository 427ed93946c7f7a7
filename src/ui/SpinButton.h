// SPDX-License-Identifier: GPL-3.0-or-later
// An up/down spin button: two arrow buttons stacked, taking the keyboard
// focus; the arrow keys click them too.
#pragma once

#include <QWidget>

class QToolButton;

namespace zrk {

class SpinButton : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    void UpClick();
    void DownClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace zrk
