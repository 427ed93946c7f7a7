// SPDX-License-Identifier: GPL-3.0-or-later
// The selected slot's name shows whole in the name label at the density
// this binary runs at (96, 120 or 144 dpi): every name of up to ten
// characters, wide letters and descenders too, in the label's yellow.
#include <QLabel>
#include <QPainter>

#include "platform/DesignSize.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

// The box around every pixel that is not the background.
QRect InkBox(const QImage& image, QRgb background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// Named after the density, so that each binary's cases have names of their own.
#define ZRK_PASTE(a, b) a##b
#define ZRK_NAMED(a, b) ZRK_PASTE(a, b)
#define NameFit ZRK_NAMED(NameFitAt, ZRK_TEST_DPI)

class NameFit : public test::WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NameFit, TheNameShowsWholeInTheLabel) {
    const QString name = QString::fromLatin1(GetParam());
    ASSERT_LE(static_cast<size_t>(name.size()), kNameLength);
    table.Slot(1).Name = GetParam();
    window->SelectRotor(1);
    window->show();
    auto* label7 = Find<QLabel>("Label7");
    ASSERT_EQ(label7->text(), name);
    EXPECT_EQ(label7->palette().color(QPalette::WindowText), QColor(255, 255, 0));

    // The label as it shows in the window, against the same text drawn with
    // the same font where nothing can clip it.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = shown.devicePixelRatio();
    const QRect inWindow(label7->mapTo(window.get(), QPoint(0, 0)) * ratio, label7->size() * ratio);
    const QImage label = shown.copy(inWindow);
    const QRgb grey = qRgb(128, 128, 128);
    QImage free(label.size() * 3, QImage::Format_RGB32);
    free.setDevicePixelRatio(ratio);
    free.fill(grey);
    {
        QPainter p(&free);
        p.setFont(label7->font());
        p.setPen(QColor(255, 255, 0));
        p.drawText(QPointF(label7->width(), 2 * label7->height()), name);
    }
    const QRect ink = InkBox(label, grey);
    const QRect whole = InkBox(free, grey);
    EXPECT_TRUE(QRect(QPoint(1, 1), label.size() - QSize(2, 2)).contains(ink))
        << "ink on the label's edge: " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
        << " in " << label.width() << "x" << label.height();
    EXPECT_NEAR(ink.width(), whole.width(), 1);
    EXPECT_NEAR(ink.height(), whole.height(), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, NameFit,
                         ::testing::Values("Yagi", "Tribander", "HF beam", "Tower", "WWWWWWWWWW", "MMMMMMMMMM",
                                           "jgyqpJGYQP", "Quad 2m/70", "@@@@@@@@@@", "1"));

TEST(NameFit, RunsAtItsDensity) {
    EXPECT_NEAR(DesignScale() * 120, ZRK_TEST_DPI, 0.5);
}

}  // namespace
}  // namespace zrk
