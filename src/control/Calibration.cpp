// SPDX-License-Identifier: GPL-3.0-or-later
#include <cfenv>
#include <cmath>
#include <limits>

#include "control/CalibrationPoints.h"
#include "control/RotorControl.h"

// The calibration arithmetic keeps a 64-bit significand at every step. The
// x87 extended type gives exactly that; elsewhere long double is either plain
// double (different tables) or quad precision (different rounding), so such
// a build is refused rather than silently giving other tables.
static_assert(std::numeric_limits<long double>::digits == 64,
              "calibration needs the 80-bit extended type (64-bit significand)");

namespace zrk {
namespace {

using Extended = long double;

// Rounds to the nearest integer, an exact half to the even neighbour, and
// keeps the low 16 bits like a signed 16-bit store.
int16_t RoundToEntry(Extended value) {
    if (!std::isfinite(value)) return 0;  // only from an edited file's zero divisor
    const Extended r = std::nearbyintl(value);
    if (r >= 2147483647.0L || r <= -2147483648.0L) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(r)));
}

// q = a / b, rounded to the extended precision. A zero divisor (c = 0 and
// m = -1 in an edited file) gives 0 instead of a trap; the upper pass
// overwrites those entries anyway.
Extended Quotient(int32_t a, int32_t b) {
    if (b == 0) return 0.0L;
    volatile Extended q = static_cast<Extended>(a) / static_cast<Extended>(b);
    return q;
}

// Each product and sum is stored through a volatile so that it is rounded to
// the extended precision at that step, whatever the optimiser does.
Extended Scaled(Extended q, Extended h) {
    volatile Extended p = q * h;
    return p;
}

Extended ScaledPlusHalf(Extended q, Extended h) {
    volatile Extended p = q * h;
    volatile Extended s = p + h;
    return s;
}

void BuildSlot(RotorSlot& s) {
    auto& cal = s.Calibration;
    if (!s.Enabled) {
        cal.fill(0);
        return;
    }
    if (!s.CalibrationPoints.empty()) {
        const CalibrationPointsRead read = ReadCalibrationPoints(s.CalibrationPoints, s);
        if (read.Usable()) {
            cal = PointCurve(s, read.points);
            return;
        }
    }
    const int32_t m = s.MinInput;
    const int32_t c = s.CenterInput;
    const int32_t M = s.MaxInput;
    const Extended h = static_cast<Extended>(s.RotationRange) / 2.0L;
    const bool south = s.CenterSouth;

    // Lower pass: k = 0 .. (c - 1) taken as an 8-bit counter.
    const int lowerEnd = static_cast<uint8_t>(c - 1);
    for (int k = 0; k <= lowerEnd; ++k) {
        if (k <= m) {
            cal[k] = south ? 0 : 180;
        } else {
            const Extended q = Quotient(k - m, c - 1 - m);
            cal[k] = RoundToEntry(south ? Scaled(q, h) : ScaledPlusHalf(q, h));
        }
    }
    // Upper pass: k = c (as an 8-bit counter) .. 255.
    for (int k = static_cast<uint8_t>(c); k <= 255; ++k) {
        if (k <= m) {
            cal[k] = south ? 0 : 180;
        } else if (k >= M) {
            cal[k] = south ? s.RotationRange : 179;
        } else {
            const Extended q = Quotient(k - c, M - c);
            cal[k] = RoundToEntry(south ? ScaledPlusHalf(q, h) : Scaled(q, h));
        }
    }
}

}  // namespace

void BuildCalibration(RotorTable& table) {
    // The results depend on round-to-nearest; make sure nothing left it changed.
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    for (auto& slot : table.rotors) BuildSlot(slot);
    std::fesetround(savedMode);
}

void FindInputLimits(RotorTable& table, int slot) {
    RotorSlot& s = table.Slot(slot);
    const auto& cal = s.Calibration;
    for (int k = 0; k < 255 && cal[k + 1] == cal[k]; ++k) s.MinInput = static_cast<int16_t>(k + 1);
    for (int k = 255; k > 0 && cal[k - 1] == cal[k]; --k) s.MaxInput = static_cast<int16_t>(k - 1);
}

}  // namespace zrk
