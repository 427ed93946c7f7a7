// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpViewer.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/DesignSize.h"

namespace zrk {

// Shows the guide in a single window that later calls reuse with the page they name. Closing it
// deletes the dialog, which clears the QPointer, so the next call builds a new one; the parent
// counts only at that moment.
void ShowHelpViewer(QWidget* parent, const QString& htmlPath) {
    static QPointer<QDialog> viewer;
    if (!viewer) {
        viewer = new QDialog(parent);
        viewer->setObjectName(QStringLiteral("HelpViewer"));
        viewer->setWindowTitle(QStringLiteral("ZRK Rotator - Operator's guide"));
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(viewer);
        auto* browser = new QTextBrowser(viewer);
        // Web links open outside the viewer.
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        viewer->resize(Scaled(800), Scaled(900));
    }
    auto* browser = viewer->findChild<QTextBrowser*>();
    browser->setSource(QUrl::fromLocalFile(htmlPath));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

}  // namespace zrk
