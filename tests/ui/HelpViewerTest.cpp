// SPDX-License-Identifier: GPL-3.0-or-later
// The guide in the program's own viewer takes its look from guide.css, which
// every page links: the viewer loads the stylesheet from beside the page.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>

#include "platform/DesignSize.h"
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

// Closes the viewer and lets it go, as the event loop does.
void CloseViewer(QWidget* viewer) {
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    CloseViewer(browser->window());
}

// The chapters written as Markdown show as pages, headings and all.
TEST(HelpViewerTest, ShowsAMarkdownChapterAsAPage) {
    QTextBrowser* browser = OpenViewer(QStringLiteral(ZRK_GUIDE_DIR "/web-page.md"));
    ASSERT_NE(browser, nullptr);
    QTextBlock heading = browser->document()->begin();
    while (heading.isValid() && heading.blockFormat().headingLevel() == 0) heading = heading.next();
    EXPECT_EQ(heading.blockFormat().headingLevel(), 1);
    EXPECT_EQ(heading.text(), "The web page and its JSON API");
    // The line above it leads back to the guide's contents.
    EXPECT_TRUE(browser->document()->begin().text().startsWith("Contents |"))
        << browser->document()->begin().text().toStdString();
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("](")));
    CloseViewer(browser->window());
}

// Every page of the guide the viewer can open, by file name.
QStringList GuidePages() {
    return QDir(QStringLiteral(ZRK_GUIDE_DIR))
        .entryList({QStringLiteral("*.html"), QStringLiteral("*.md")}, QDir::Files);
}

// At the widths a small screen gives it, every page and chapter wraps to the
// viewer's width: none shows a horizontal scroll bar or needs one.
TEST(HelpViewerTest, NoPageScrollsSidewaysAt640Or800PixelsWide) {
    const QStringList pages = GuidePages();
    ASSERT_GT(pages.size(), 5);
    for (const int width : {640, 800}) {
        for (const QString& page : pages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(page).arg(width).toStdString());
            QTextBrowser* browser = OpenViewer(QStringLiteral(ZRK_GUIDE_DIR "/") + page);
            ASSERT_NE(browser, nullptr);
            browser->window()->resize(width, 500);
            QApplication::processEvents();
            EXPECT_FALSE(browser->horizontalScrollBar()->isVisible());
            // Nothing is hidden for the want of one: the page is as wide as
            // the view, give or take the pixel a table's columns round to.
            EXPECT_LE(browser->horizontalScrollBar()->maximum(), 1)
                << "the page is " << browser->document()->size().width() << " px wide in a view of "
                << browser->viewport()->width() << " px";
        }
    }
    CloseViewer(OpenViewer(QStringLiteral(ZRK_GUIDE_DIR "/index.html"))->window());
}

// The viewer opens within the screen's available area, here the offscreen
// screen's 800 x 600, smaller than the viewer's own size.
TEST(HelpViewerTest, OpensWithinTheScreensAvailableArea) {
    QTextBrowser* browser = OpenViewer(QStringLiteral(ZRK_GUIDE_DIR "/index.html"));
    ASSERT_NE(browser, nullptr);
    const QRect area = browser->window()->screen()->availableGeometry();
    const QRect frame = browser->window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << area.width() << "x" << area.height();
    // As big as it may be, still: its design size or the area's.
    EXPECT_GE(frame.height(), std::min(area.height() * 8 / 10, Scaled(900)));
    CloseViewer(browser->window());
}

TEST(HelpViewerSizeTest, TheDesignSizeWhereTheScreenHasRoomAndTheScreenWhereNot) {
    const QSize design(Scaled(800), Scaled(900));
    const QSize frame(10, 40);
    EXPECT_EQ(HelpViewerSize(QRect(0, 0, 3000, 3000), frame), design);
    // A screen lower than the viewer, with a panel at the top: the frame fits too.
    const QRect low(0, 32, 2 * design.width(), design.height() * 9 / 10);
    EXPECT_EQ(HelpViewerSize(low, frame), QSize(design.width(), low.height() - frame.height()));
    const QSize tiny = HelpViewerSize(QRect(0, 0, 640, 480), frame);
    EXPECT_LE(tiny.width() + frame.width(), 640);
    EXPECT_LE(tiny.height() + frame.height(), 480);
}

}  // namespace
}  // namespace zrk
