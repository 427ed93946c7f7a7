// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's guide, shown in a viewer inside the program.
#pragma once

#include <QString>

class QWidget;

namespace zrk {

// Opens (or raises) the guide window on the given HTML file.
void ShowHelpViewer(QWidget* parent, const QString& htmlPath);

}  // namespace zrk
