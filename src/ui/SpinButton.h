// SPDX-License-Identifier: GPL-3.0-or-later
// An up/down spin button: two arrow buttons stacked, taking the keyboard
// focus, which a frame around the arrows shows; the arrow keys click them too.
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
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Pixels between the edge and the arrows, where the focus mark goes.
    static constexpr int kFocusMargin = 2;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace zrk
