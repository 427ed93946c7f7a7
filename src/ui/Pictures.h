// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own small pictures, drawn in code.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zrk {

QPixmap LoudspeakerPicture(int size);      // loudspeaker with red sound waves
QPixmap InputOutputPicture(int size);      // yellow letters I O on blue
QPixmap QuestionPicture(int size);         // red question mark on a yellow disc
QPixmap TurnArrowPicture(int size, bool clockwise);  // red round arrow
QPixmap GlobePicture(int size);            // the application's globe
QIcon ApplicationIcon();

}  // namespace zrk
