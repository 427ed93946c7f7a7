// SPDX-License-Identifier: GPL-3.0-or-later
// The guide in the program's own viewer takes its look from guide.css, which
// every page links: the viewer loads the stylesheet from beside the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTextBlock>
#include <QTextBrowser>

#include "ui/HelpViewer.h"

#ifndef ZRK_GUIDE_DIR
#error "ZRK_GUIDE_DIR must name the guide the build makes"
#endif

namespace zrk {
namespace {

QTextBrowser* OpenViewer(const QString& page) {
    ShowHelpViewer(nullptr, page);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("HelpViewer") && w->isVisible()) return w->findChild<QTextBrowser*>();
    return nullptr;
}

TEST(HelpViewerTest, ShowsTheGuideInTheLookOfItsStylesheet) {
    QTextBrowser* browser = OpenViewer(QStringLiteral(ZRK_GUIDE_DIR "/hardware.html"));
    ASSERT_NE(browser, nullptr);
    bool sawHeading = false;
    bool sawNavigation = false;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1 && !sawHeading) {
            sawHeading = true;
            EXPECT_EQ(block.begin().fragment().charFormat().foreground().color().name(), "#000080");
        }
        if (block.text().startsWith(QStringLiteral("Contents |")) && !sawNavigation) {
            sawNavigation = true;
            EXPECT_EQ(block.blockFormat().background().color().name(), "#e8e8f0");
        }
    }
    EXPECT_TRUE(sawHeading);
    EXPECT_TRUE(sawNavigation);
    browser->window()->close();
}

}  // namespace
}  // namespace zrk
