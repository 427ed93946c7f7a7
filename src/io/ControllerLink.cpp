#include "io/ControllerLink.h"

#include <algorithm>
#include <cmath>

namespace zrk {

uint8_t IndexForHeading(const RotorSlot& slot, double degrees) {
    // The usable scale, MinInput to MaxInput; the whole table when the
    // limits are out of order (only an edited file does that).
    int first = std::clamp<int>(slot.MinInput, 0, 255);
    int last = std::clamp<int>(slot.MaxInput, 0, 255);
    if (first > last) {
        first = 0;
        last = 255;
    }
    // Unwrapped azimuth of every entry: where the table restarts at 0 (the
    // middle of a North-centred table) the entries after it count on from 360.
    std::array<double, kCalibrationSize> unwrapped{};
    double turns = 0.0;
    double low = 0.0, high = 0.0;
    for (int k = first; k <= last; ++k) {
        const auto e = double(slot.Calibration[static_cast<size_t>(k)]);
        if (k > first && e + turns < unwrapped[static_cast<size_t>(k - 1)] - 180.0) turns += 360.0;
        const double u = e + turns;
        unwrapped[static_cast<size_t>(k)] = u;
        low = k == first ? u : std::min(low, u);
        high = k == first ? u : std::max(high, u);
    }
    // The reported position as it lies on the scale: as reported when it
    // lies on it, else one turn up or down when that does.
    double position = degrees;
    if (position < low || position > high) {
        for (double shift : {360.0, -360.0, 720.0, -720.0}) {
            if (degrees + shift >= low && degrees + shift <= high) {
                position = degrees + shift;
                break;
            }
        }
    }
    int best = first;
    double bestDistance = std::fabs(unwrapped[static_cast<size_t>(first)] - position);
    for (int k = first + 1; k <= last; ++k) {
        const double d = std::fabs(unwrapped[static_cast<size_t>(k)] - position);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace zrk
