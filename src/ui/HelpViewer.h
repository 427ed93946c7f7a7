// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's guide, shown in a viewer inside the program.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace zrk {

// Opens (or raises) the guide window on the given HTML file.
void ShowHelpViewer(QWidget* parent, const QString& htmlPath);

// The viewer's size: its design size, smaller where the screen's available
// area with room for the window's frame (the frame's extra width and height)
// is smaller.
QSize HelpViewerSize(const QRect& available, const QSize& frame);

}  // namespace zrk
