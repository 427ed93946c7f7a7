// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/CalibrationPoints.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/NumberGrammars.h"
#include "platform/Text.h"

namespace zrk {
namespace {

// The longest part of a malformed item that a problem quotes, in bytes.
constexpr std::size_t kQuotedLength = 24;

std::string Quoted(std::string_view text) {
    std::string shown(CutBetweenCharacters(text, kQuotedLength));
    if (shown.size() < text.size()) shown += "...";
    return "\"" + shown + "\"";
}

// Decimal digits, optionally a point and more digits: no sign, no exponent.
std::optional<double> Decimal(std::string_view text) {
    bool digits = false;
    bool point = false;
    for (const char ch : text) {
        if (IsDigit(ch)) digits = true;
        else if (ch == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// To the nearest integer, an exact half to the even neighbour, whatever
// rounding mode is in force.
double RoundHalfEven(double value) {
    const double below = std::floor(value);
    const double rest = value - below;
    if (rest > 0.5) return below + 1.0;
    if (rest < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

double HalfRange(const RotorSlot& slot) { return slot.RotationRange / 2.0; }

}  // namespace

std::string DegreesText(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", degrees);
    std::string shown = text;
    if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
    // A value just below zero is shown as 0, not as -0.
    if (shown == "-0") shown = "0";
    return shown;
}

double ScaleOfAzimuth(const RotorSlot& slot, double azimuthDeg) {
    if (slot.CenterSouth) return azimuthDeg;
    const double h = HalfRange(slot);
    return azimuthDeg >= h ? azimuthDeg - h : azimuthDeg + h;
}

double AzimuthOfScale(const RotorSlot& slot, double scaleDeg) {
    if (slot.CenterSouth) return scaleDeg;
    const double h = HalfRange(slot);
    return scaleDeg <= h ? scaleDeg + h : scaleDeg - h;
}

double AzimuthDistance(const RotorSlot& slot, double a, double b) {
    const double along = std::abs(ScaleOfAzimuth(slot, a) - ScaleOfAzimuth(slot, b));
    if (slot.RotationRange < 360) return along;
    const double round = std::fmod(along, 360.0);
    return std::min(round, 360.0 - round);
}

CalibrationPointsRead ReadCalibrationPoints(std::string_view text, const RotorSlot& slot) {
    CalibrationPointsRead read;
    text = Trim(text, kSpaceAndTab);
    if (text.empty()) return read;
    const double range = slot.RotationRange;
    std::size_t start = 0;
    int item = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view raw = text.substr(start, comma - start);
        const std::string_view part = Trim(raw, kSpaceAndTab);
        start = comma + 1;
        const std::string at = "item " + std::to_string(++item);
        if (part.empty()) {
            read.problems.push_back(at + " is empty");
            continue;
        }
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos || part.find(':', colon + 1) != std::string_view::npos) {
            read.problems.push_back(at + " " + Quoted(part) + " is not reading:azimuth");
            continue;
        }
        const std::string_view readingText = Trim(part.substr(0, colon), kSpaceAndTab);
        const std::string_view azimuthText = Trim(part.substr(colon + 1), kSpaceAndTab);
        const std::optional<int64_t> reading = ParseTypedNumber(readingText);
        if (!reading || *reading < 0 || *reading > 255) {
            read.problems.push_back(at + ": the reading " + Quoted(readingText) + " is not a whole number from 0 to 255");
            continue;
        }
        const std::optional<double> azimuth = Decimal(azimuthText);
        if (!azimuth || *azimuth > range) {
            read.problems.push_back(at + ": the azimuth " + Quoted(azimuthText) + " is not a number from 0 to " +
                                    std::to_string(slot.RotationRange));
            continue;
        }
        read.points.push_back({static_cast<int>(*reading), *azimuth});
    }
    if (read.points.size() > kMaxCalibrationPoints) {
        read.problems.push_back("more than " + std::to_string(kMaxCalibrationPoints) + " points");
        return read;
    }
    std::stable_sort(read.points.begin(), read.points.end(),
                     [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.reading < b.reading; });
    for (std::size_t i = 1; i < read.points.size(); ++i) {
        const CalibrationPoint& before = read.points[i - 1];
        const CalibrationPoint& after = read.points[i];
        const std::string pair = "reading " + std::to_string(before.reading) + " (" + DegreesText(before.azimuthDeg) +
                                 "\u00b0) and reading " + std::to_string(after.reading) + " (" +
                                 DegreesText(after.azimuthDeg) + "\u00b0)";
        if (after.reading == before.reading)
            read.problems.push_back("two points at reading " + std::to_string(after.reading));
        else if (ScaleOfAzimuth(slot, after.azimuthDeg) < ScaleOfAzimuth(slot, before.azimuthDeg))
            read.problems.push_back("the curve goes backwards between " + pair +
                                    (!slot.CenterSouth && after.azimuthDeg == HalfRange(slot)
                                         ? " (a north-centred slot's clockwise end is written " +
                                               DegreesText(HalfRange(slot) - 1) + ")"
                                         : ""));
    }
    if (read.problems.empty() && read.points.size() == 1)
        read.problems.push_back("one point makes no curve: two or more are needed");
    return read;
}

std::string CalibrationPointsText(const std::vector<CalibrationPoint>& points) {
    std::string text;
    for (const CalibrationPoint& p : points)
        text += (text.empty() ? "" : ",") + std::to_string(p.reading) + ":" + DegreesText(p.azimuthDeg);
    return text;
}

std::array<double, kCalibrationSize> PointCurveScale(const RotorSlot& slot,
                                                     const std::vector<CalibrationPoint>& points) {
    std::array<double, kCalibrationSize> scale{};
    if (points.empty()) return scale;
    const std::size_t n = points.size();
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = points[i].reading;
        y[i] = ScaleOfAzimuth(slot, points[i].azimuthDeg);
    }
    // The slope of each span between points, and the curve's slope at each
    // point.
    std::vector<double> span(n > 1 ? n - 1 : 0), slope(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) span[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    if (n == 2) {
        slope[0] = slope[1] = span[0];
    } else if (n > 2) {
        // At a point between two others: the slope of the parabola through
        // the three.
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double before = x[i] - x[i - 1];
            const double after = x[i + 1] - x[i];
            slope[i] = (after * span[i - 1] + before * span[i]) / (before + after);
        }
        // At the first and the last point: the slope there of the parabola
        // through it and the two points next to it, never backwards.
        const auto endSlope = [&](std::size_t near, std::size_t far, double hNear, double hFar) {
            const double s = ((2 * hNear + hFar) * span[near] - hNear * span[far]) / (hNear + hFar);
            return s > 0 && span[near] > 0 ? s : 0.0;
        };
        slope[0] = endSlope(0, 1, x[1] - x[0], x[2] - x[1]);
        slope[n - 1] = endSlope(n - 2, n - 3, x[n - 1] - x[n - 2], x[n - 2] - x[n - 3]);
        // Each span's two slopes, as multiples of the span's own, kept inside
        // the circle of radius 3 about none: then its cubic never turns back.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (span[i] == 0) {
                slope[i] = slope[i + 1] = 0.0;
                continue;
            }
            const double a = slope[i] / span[i];
            const double b = slope[i + 1] / span[i];
            const double r = std::hypot(a, b);
            if (r > 3) {
                slope[i] = 3 * a / r * span[i];
                slope[i + 1] = 3 * b / r * span[i];
            }
        }
    }
    std::size_t segment = 0;
    for (int k = 0; k < kCalibrationSize; ++k) {
        while (segment + 1 < n && x[segment + 1] <= k) ++segment;
        double along = y[segment];
        if (k > x[segment] && segment + 1 < n) {
            const double h = x[segment + 1] - x[segment];
            const double t = (k - x[segment]) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            along += (y[segment + 1] - y[segment]) * (3 * t2 - 2 * t3) +
                     h * (slope[segment] * (t3 - 2 * t2 + t) + slope[segment + 1] * (t3 - t2));
            // Within the span's two points, whatever the last bit of the sums.
            along = std::clamp(along, y[segment], y[segment + 1]);
        }
        scale[static_cast<std::size_t>(k)] = along;
    }
    return scale;
}

std::array<int16_t, kCalibrationSize> PointCurve(const RotorSlot& slot, const std::vector<CalibrationPoint>& points) {
    std::array<int16_t, kCalibrationSize> table{};
    if (points.empty()) return table;
    const std::array<double, kCalibrationSize> along = PointCurveScale(slot, points);
    for (int k = 0; k < kCalibrationSize; ++k) {
        const double scale = along[static_cast<std::size_t>(k)];
        double azimuth = RoundHalfEven(AzimuthOfScale(slot, scale));
        // Past north a north-centred table stays below half the range, which
        // would read as its counter-clockwise end: so its clockwise end holds
        // one degree less.
        if (!slot.CenterSouth && scale > HalfRange(slot)) azimuth = std::min(azimuth, std::ceil(HalfRange(slot)) - 1);
        table[static_cast<std::size_t>(k)] = static_cast<int16_t>(azimuth);
    }
    return table;
}

std::string CalibrationPointProblemsText(const RotorTable& table) {
    std::string lines;
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = table.Slot(n);
        if (!s.Enabled) continue;
        const CalibrationPointsRead read = ReadCalibrationPoints(s.CalibrationPoints, s);
        for (const std::string& problem : read.problems)
            // Printed on a terminal too: no control character reaches it.
            lines += "\n" + Printable("Rotor" + std::to_string(n) + " CalibrationPoints, " + problem + ".");
    }
    if (lines.empty()) return {};
    return "These calibration points of the settings file are not used; the rotator keeps its three-point curve "
           "(MinInput, CenterInput, MaxInput):" +
           lines;
}

}  // namespace zrk
