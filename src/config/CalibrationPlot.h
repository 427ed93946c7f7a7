// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration assistant's picture, drawn into an image: the reading (0
// to 255) across, the azimuth up (degrees along the slot's scale, labelled as
// its table writes them); the curve before the calibration and the new one,
// the stops and the points; below it, at each point's reading, the error
// before and after as two bars, with the line of one reading step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QSize>

#include "config/CalibrationAssistant.h"
#include "control/RotorTable.h"

namespace zrk {

struct CalibrationPicture {
    bool centerSouth = true;
    int16_t rotationRange = 360;
    std::array<int16_t, kCalibrationSize> before{};
    std::array<int16_t, kCalibrationSize> after{};
    int lowEnd = 0;     // the reading of each end of the curve
    int highEnd = 255;
    std::vector<AssistantPoint> points;
    std::vector<PointError> errors;  // one for each point
};

// What the assistant has now, as a picture.
CalibrationPicture PictureOf(const CalibrationAssistant& assistant, const RotorSlot& slot);

// The picture in an image of `size` logical pixels at `devicePixelRatio`.
QImage DrawCalibrationPicture(const CalibrationPicture& picture, QSize size, double devicePixelRatio = 1.0);

}  // namespace zrk
