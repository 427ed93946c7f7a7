// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpViewer.h"

#include <algorithm>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/DesignSize.h"

namespace zrk {
namespace {

// The frame the window manager will put round the viewer: that of the window
// it is opened from and room for the handles a resizable window gets beside
// it (the main window has a fixed size), or a title bar's worth before any
// window is framed.
QSize FrameOf(const QWidget* viewer) {
    const QWidget* owner = viewer->parentWidget() ? viewer->parentWidget()->window() : nullptr;
    if (viewer->frameGeometry() != viewer->geometry())
        return viewer->frameGeometry().size() - viewer->geometry().size();
    if (owner && owner->frameGeometry() != owner->geometry())
        return owner->frameGeometry().size() - owner->geometry().size() + QSize(Scaled(8), Scaled(8));
    return {Scaled(10), Scaled(40)};
}

// The viewer at its size, over the middle of the screen it opens on.
void FitToScreen(QWidget* viewer) {
    const QWidget* owner = viewer->parentWidget() ? viewer->parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = FrameOf(viewer);
    const QSize size = HelpViewerSize(area, frame);
    viewer->resize(size);
    const QSize outer = size + frame;
    viewer->move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

}  // namespace

QSize HelpViewerSize(const QRect& available, const QSize& frame) {
    return {std::min(Scaled(800), available.width() - frame.width()),
            std::min(Scaled(900), available.height() - frame.height())};
}

void ShowHelpViewer(QWidget* parent, const QString& htmlPath) {
    static QPointer<QDialog> viewer;
    if (!viewer) {
        auto* dialog = new QDialog(parent);
        viewer = dialog;
        dialog->setObjectName(QStringLiteral("HelpViewer"));
        dialog->setWindowTitle(QStringLiteral("ZRK Rotator - Operator's guide"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog);
        auto* browser = new QTextBrowser(dialog);
        browser->setOpenExternalLinks(true);
        // Pages wrap to the viewer's width, a long word or line of a listing
        // too, so that nothing is left to scroll sideways to; a table's
        // columns can come out a pixel wider than the view, which is no
        // reason for a scroll bar.
        browser->setLineWrapMode(QTextEdit::WidgetWidth);
        browser->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(browser);
        FitToScreen(dialog);
    }
    auto* browser = viewer->findChild<QTextBrowser*>();
    browser->setSource(QUrl::fromLocalFile(htmlPath));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

}  // namespace zrk
