// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FixedSizeWindows.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zrk {
namespace {

// How long a request to maximise may wait for the compositor's answer
// before the window takes its fixed size back.
constexpr int kAnswerWaitMs = 2000;

constexpr Qt::WindowStates kLargeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

bool FixedSize(const QWidget* widget) { return widget->minimumSize() == widget->maximumSize(); }

// One fixed-size window's watch; lives as long as its native window.
class FixedSizeWatch final : public QObject {
public:
    static constexpr const char* kName = "zrkFixedSizeWatch";

    FixedSizeWatch(QWidget* widget, QWindow* window) : QObject(window), widget_(widget), window_(window) {
        setObjectName(QString::fromLatin1(kName));
        // The request: Qt's title bar sets the state, which emits the change
        // before anything has reached the compositor.
        connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if ((state & kLargeStates) && !answered_) LetGrow();
        });
        // The compositor's answer comes as an event of the native window.
        window->installEventFilter(this);
        answerWait_.setSingleShot(true);
        answerWait_.setInterval(kAnswerWaitMs);
        connect(&answerWait_, &QTimer::timeout, this, [this] {
            if (!answered_) Refix();
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::WindowStateChange || !grown_) return false;
        if (window_->windowStates() & kLargeStates) {
            // Given the large size: back to its own, which the compositor
            // now hears of as a change of state.
            answered_ = true;
            QTimer::singleShot(0, this, [this] { window_->setWindowStates(Qt::WindowNoState); });
        } else {
            Refix();
        }
        return false;
    }

private:
    // Any size the compositor gives is taken, so that the answer can be obeyed.
    void LetGrow() {
        if (!widget_ || !FixedSize(widget_)) return;
        grown_ = true;
        window_->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        answerWait_.start();
    }
    // The fixed size again; a request the compositor never answered is
    // withdrawn.
    void Refix() {
        answerWait_.stop();
        const bool answered = answered_;
        grown_ = false;
        answered_ = false;
        if (!answered && (window_->windowStates() & kLargeStates)) window_->setWindowStates(Qt::WindowNoState);
        if (widget_) window_->setMaximumSize(widget_->maximumSize());
    }

    QPointer<QWidget> widget_;
    QWindow* window_;
    QTimer answerWait_;
    bool grown_ = false;
    bool answered_ = false;
};

// Watches each top-level window as it is first shown.
class ShownWindows final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWindow* window = widget->isWindow() ? widget->windowHandle() : nullptr;
        if (window && !window->findChild<QObject*>(QString::fromLatin1(FixedSizeWatch::kName),
                                                   Qt::FindDirectChildrenOnly))
            new FixedSizeWatch(widget, window);
        return false;
    }
};

}  // namespace

void KeepFixedSizeWindowsFixed(QApplication& app) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    app.installEventFilter(new ShownWindows(&app));
}

}  // namespace zrk
