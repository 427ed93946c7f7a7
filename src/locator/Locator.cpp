// SPDX-License-Identifier: GPL-3.0-or-later
#include "locator/Locator.h"

#include <cmath>

#include "control/RotorTable.h"
#include "platform/Text.h"

namespace zrk {
namespace {

constexpr size_t kCallLength = 7;
constexpr unsigned char kCallBlank = 250;

// The factors and offsets below are the program's own rounded values, not
// the exact fractions; bearings near a half degree depend on them.
constexpr double kDegreesToRadians = 0.0174533;
constexpr double kRadiansToDegrees = 57.29578;
constexpr double kLongitudeCentreDeg = 0.041667;
constexpr double kLatitudeCentreDeg = 0.020833;
constexpr double kTangentFloor = 0.000000001;
constexpr double kPi = 3.14159265358979323846;

bool InRange(char ch, char first, char last) {
    return ch >= first && ch <= last;
}

struct Place {
    double longitudeRad;
    double latitudeRad;
};

// The centre of the locator's subsquare. Positions past the end of a short
// text count as the first character of their class.
Place CentreOf(std::string_view locator) {
    const std::string up = UpperCase(locator);
    static constexpr char kFill[kLocatorLength] = {'A', 'A', '0', '0', 'A', 'A'};
    int c[kLocatorLength];
    for (size_t i = 0; i < kLocatorLength; ++i)
        c[i] = static_cast<unsigned char>(i < up.size() ? up[i] : kFill[i]);
    const double longitudeDeg =
        ((c[0] - 'A') * 20 - 180 + (c[2] - '0') * 2) + (c[4] - 'A') / 12.0 + kLongitudeCentreDeg;
    const double latitudeDeg =
        ((c[1] - 'A') * 10 - 90 + (c[3] - '0')) + (c[5] - 'A') / 24.0 + kLatitudeCentreDeg;
    return {longitudeDeg * kDegreesToRadians, latitudeDeg * kDegreesToRadians};
}

}  // namespace

int CheckLocator(std::string_view text) {
    if (text.size() != kLocatorLength) return -1;
    const std::string up = UpperCase(text);
    static constexpr char kFirst[kLocatorLength] = {'A', 'A', '0', '0', 'A', 'A'};
    static constexpr char kLast[kLocatorLength] = {'R', 'R', '9', '9', 'X', 'X'};
    for (size_t i = 0; i < kLocatorLength; ++i)
        if (!InRange(up[i], kFirst[i], kLast[i])) return static_cast<int>(i) + 1;
    return 0;
}

std::string NormalizeCall(std::string_view text) {
    std::string call(text);
    for (char& ch : call)
        if (static_cast<unsigned char>(ch) == kCallBlank) ch = ' ';
    // A slash with at most three characters before it ends a prefix; one
    // with four or more before it starts a suffix.
    for (size_t slash = call.find('/'); slash != std::string::npos && !call.empty(); slash = call.find('/')) {
        if (slash < 4) call.erase(0, slash + 1);
        else call.erase(slash);
    }
    call.resize(kCallLength, ' ');
    return call;
}

int LocatorBearing(std::string_view target, std::string_view own) {
    const Place o = CentreOf(own);
    const Place t = CentreOf(target);
    const double meanLat = (o.latitudeRad + t.latitudeRad) / 2;
    const double halfLatDiff = (t.latitudeRad - o.latitudeRad) / 2;
    const double halfLonDiff = (o.longitudeRad - t.longitudeRad) / 2;
    double tangent = std::sin(halfLonDiff) / std::cos(halfLonDiff);
    if (tangent == 0) tangent = kTangentFloor;
    const double halfDifference = std::atan((std::sin(halfLatDiff) / std::cos(meanLat)) / tangent);
    double halfSum = std::atan((std::cos(halfLatDiff) / std::sin(meanLat)) / tangent);
    if (meanLat < 0) halfSum += kPi;
    const double degrees = std::nearbyint((halfDifference - halfSum) * kRadiansToDegrees);
    // Only texts that are no locators at all can get here without a number.
    if (!std::isfinite(degrees)) return 0;
    int bearing = static_cast<int>(degrees);
    if (bearing < 0) bearing += 360;
    if (bearing == 360) bearing = 0;
    return bearing;
}

int LongPathBearing(int shortPathBearing) { return ((shortPathBearing + 180) % 360 + 360) % 360; }

}  // namespace zrk
