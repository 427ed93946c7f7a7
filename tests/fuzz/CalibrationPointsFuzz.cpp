// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration points of a settings file on any text, for a slot whose
// centre and range the first two bytes choose: the reading never fails, a
// text that is usable gives a table through its points that never goes
// backwards along the slot's scale and stays within its range, and any other
// text leaves the slot its three-point curve entry for entry.
#include <string>

#include "FuzzSupport.h"
#include "control/CalibrationPoints.h"
#include "control/RotorControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    if (size < 2) return 0;
    zrk::RotorTable table;
    zrk::RotorSlot& s = table.Slot(1);
    s.Name = "Fuzz";
    s.Enabled = true;
    s.CenterSouth = (data[0] & 1) != 0;
    const int16_t ranges[] = {360, 90, 450, 180};
    s.RotationRange = ranges[(data[0] >> 1) & 3];
    s.MinInput = static_cast<int16_t>(data[1] / 8);
    s.MaxInput = static_cast<int16_t>(255 - data[1] / 8);
    zrk::BuildCalibration(table);
    const auto threePoint = s.Calibration;

    s.CalibrationPoints = std::string(zrk::fuzz::AsText(data + 2, size - 2));
    const zrk::CalibrationPointsRead read = zrk::ReadCalibrationPoints(s.CalibrationPoints, s);
    zrk::BuildCalibration(table);
    if (!read.Usable()) {
        Require(s.Calibration == threePoint, "without usable points the three-point curve");
        return 0;
    }
    Require(read.points.size() <= zrk::kMaxCalibrationPoints, "at most the points a curve takes");
    Require(s.Calibration == zrk::PointCurve(s, read.points), "the curve through the points");
    double before = -1;
    for (const int16_t entry : s.Calibration) {
        Require(entry >= 0 && entry <= s.RotationRange, "entries within the range");
        const double along = zrk::ScaleOfAzimuth(s, entry);
        Require(along >= before, "a curve that never goes backwards");
        before = along;
    }
    return 0;
}
