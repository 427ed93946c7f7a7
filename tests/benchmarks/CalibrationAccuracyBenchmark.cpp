// SPDX-License-Identifier: GPL-3.0-or-later
// How exact a heading is with each calibration of a rotator whose pot is not
// ideal: a simulated rotator with its stops at readings 8 and 247 and a bow
// of 5 % (or the percent given as the first argument, and the two stops as
// the second and third) is turned through the steering facade to 72
// bearings (every 5 degrees) with each curve, and at rest after each move
// the heading the program shows is compared with where the antenna points;
// so is where it points with the bearing asked for.
// The curves: the three-point curve as a new slot has it (0, 127, 255); the
// three-point curve with the stops that the calibration assistant found and
// the centre it proposes halfway; the same with the centre at the reading
// where the antenna points south (the best that curve can do); the curves
// the assistant draws through the stops and three (90, 180, 270) or seven
// known bearings (every 45 degrees), the antenna aimed at each exactly, and
// straight lines through the same points; the same five points with each
// azimuth at the middle of its reading's step (as exact as a point can be);
// and the best table a reading allows, each entry the whole degree nearest
// the middle of its step. Further columns: the largest error of each
// curve's entries against the middle of each reading's step, and of the
// heading against the antenna at every position from stop to stop (swept).
// Last, the five-point calibration fifty times, its three known bearings
// moved on a tenth of a degree at a time, since where a bearing falls in
// its reading's step is luck.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/CalibrationAssistant.h"
#include "control/CalibrationPoints.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "support/CalibrationBench.h"

namespace {

using zrk::CalibrationAssistant;
using zrk::ScaleEnd;
using zrk::test::CalibrationBench;

struct Errors {
    double largestHeading = 0;
    double meanHeading = 0;
    double largestPointing = 0;
    double largestEntry = 0;
    double largestSwept = 0;
    int refused = 0;
};

// Where each reading's step begins and ends, in degrees from the
// counter-clockwise stop (the first and the last position found giving it,
// a thousandth of a degree apart); -1 for a reading never given.
struct Steps {
    std::vector<double> first = std::vector<double>(256, -1);
    std::vector<double> last = std::vector<double>(256, -1);
    explicit Steps(const zrk::SimulatedRotator& r) {
        for (int step = 0; step <= 360000; ++step) {
            const double at = step / 1000.0;
            const auto k = static_cast<size_t>(r.ReadingAt(at));
            if (first[k] < 0) first[k] = at;
            last[k] = at;
        }
    }
    double Middle(int reading) const {
        const auto k = static_cast<size_t>(reading);
        return first[k] < 0 ? -1 : (first[k] + last[k]) / 2;
    }
};

// Each entry between the stops against the azimuth at the middle of the
// positions that give its reading.
double LargestEntryError(CalibrationBench& bench) {
    const zrk::SimulatedRotator& r = bench.Rotor();
    const Steps steps(r);
    double largest = 0;
    for (int reading = static_cast<int>(r.lowStopReading) + 1; reading < static_cast<int>(r.highStopReading); ++reading)
        if (const double middle = steps.Middle(reading); middle >= 0)
            largest = std::max(
                largest, zrk::AzimuthDistance(bench.Slot(), bench.Slot().Calibration[static_cast<size_t>(reading)], middle));
    return largest;
}

// The heading shown against where the antenna points at every position
// from stop to stop, a thousandth of a degree apart: the rotator can come
// to rest anywhere, not only where the 72 moves left it.
double LargestSweptError(CalibrationBench& bench) {
    const zrk::SimulatedRotator& r = bench.Rotor();
    const zrk::RotorSlot& s = bench.Slot();
    double largest = 0;
    for (int step = 0; step <= 360000; ++step) {
        const double at = step / 1000.0;
        const double azimuth = s.CenterSouth ? at : (at <= 180 ? at + 180 : at - 180);
        largest = std::max(largest, zrk::AzimuthDistance(s, s.Calibration[r.ReadingAt(at)], azimuth));
    }
    return largest;
}

// The best table an 8-bit reading allows: each entry the whole degree
// nearest the middle of its reading's step, flat beyond the stops.
void UseBestTable(CalibrationBench& bench) {
    const Steps steps(bench.Rotor());
    auto& cal = bench.Slot().Calibration;
    int16_t entry = 0;
    for (int k = 0; k < zrk::kCalibrationSize; ++k) {
        if (const double middle = steps.Middle(k); middle >= 0) entry = static_cast<int16_t>(std::lround(middle));
        cal[static_cast<size_t>(k)] = entry;
    }
    zrk::FindInputLimits(bench.table, 1);
}

// The slot's table straight between its CalibrationPoints, each entry
// rounded to the nearest whole degree: the curve as it was drawn before it
// followed a bow (south-centred slots only).
void UseStraightSegments(CalibrationBench& bench) {
    zrk::RotorSlot& s = bench.Slot();
    const std::vector<zrk::CalibrationPoint> points = zrk::ReadCalibrationPoints(s.CalibrationPoints, s).points;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        for (int k = points[i].reading; k <= points[i + 1].reading; ++k) {
            const double t = double(k - points[i].reading) / (points[i + 1].reading - points[i].reading);
            const double azimuth = points[i].azimuthDeg + t * (points[i + 1].azimuthDeg - points[i].azimuthDeg);
            s.Calibration[static_cast<size_t>(k)] = static_cast<int16_t>(std::nearbyint(azimuth));
        }
}

// The slot's curve as it stands, measured at 72 bearings.
Errors Measure(CalibrationBench& bench) {
    Errors e;
    double sum = 0;
    for (int bearing = 0; bearing < 360; bearing += 5) {
        const zrk::MoveVerdict verdict = zrk::Steer(bench.table, 1, static_cast<uint16_t>(bearing));
        if (verdict != zrk::MoveVerdict::Ok) ++e.refused;
        if (!bench.TickUntilAtRest(3000)) std::fprintf(stderr, "no rest after the move to %d\n", bearing);
        bench.Tick(3);
        const double heading = zrk::AzimuthDistance(bench.Slot(), bench.Heading(), bench.TrueAzimuth());
        const double pointing = zrk::AzimuthDistance(bench.Slot(), bearing, bench.TrueAzimuth());
        e.largestHeading = std::max(e.largestHeading, heading);
        e.largestPointing = std::max(e.largestPointing, pointing);
        sum += heading;
    }
    e.meanHeading = sum / 72;
    e.largestEntry = LargestEntryError(bench);
    e.largestSwept = LargestSweptError(bench);
    return e;
}

// The assistant finds both stops (the rotator turned against each through
// the facade), then takes a point at each bearing with the antenna aimed
// there by hand.
// With `atMiddles` each point's azimuth is instead the middle of its
// reading's step: a point as exact as a reading can make it.
CalibrationAssistant Calibrate(CalibrationBench& bench, const std::vector<double>& bearings, bool atMiddles = false) {
    CalibrationAssistant a(bench.table, 1);
    for (const ScaleEnd end : {ScaleEnd::CounterClockwise, ScaleEnd::Clockwise}) {
        if (const std::string why = a.FindStop(bench.table, end); !why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        bench.TickUntil([&] { return a.Follow(bench.table).state != zrk::StopSearch::State::Turning; }, 5000);
        if (a.Search().state != zrk::StopSearch::State::Found) std::fprintf(stderr, "%s\n", a.Search().why.c_str());
    }
    bench.TickUntilAtRest();
    for (const double bearing : bearings) {
        bench.Rotor().positionDeg = bearing;
        bench.Tick(3);
        const int reading = bench.Slot().RawInput;
        const std::string why = atMiddles ? a.AddPointAt(reading, Steps(bench.Rotor()).Middle(reading), "middle")
                                          : a.AddPoint(bench.table, {bearing, "known", ""});
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    }
    return a;
}

void Report(const char* curve, const Errors& e) {
    std::printf("%-56s %8.2f %8.2f %9.2f %9.2f %7.2f %5d\n", curve, e.largestHeading, e.meanHeading, e.largestPointing,
                e.largestEntry, e.largestSwept, e.refused);
}

}  // namespace

int main(int argc, char** argv) {
    const double bow = argc > 1 ? std::atof(argv[1]) : 5.0;
    const double lowStop = argc > 3 ? std::atof(argv[2]) : 8.0;
    const double highStop = argc > 3 ? std::atof(argv[3]) : 247.0;
    const zrk::test::PotShape pot{lowStop, highStop, bow};
    std::printf("Simulated pot: stops at readings %.0f and %.0f, bow %.1f %%; 72 bearings, every 5 degrees.\n",
                pot.lowStop, pot.highStop, pot.bowPercent);
    std::printf("Errors in degrees: the heading shown against where the antenna points (largest, mean),\n"
                "where it points against the bearing asked for (largest), each entry against the middle of\n"
                "its reading's step (largest), the heading shown against the antenna at every position\n"
                "from stop to stop (swept, largest); moves refused.\n\n");
    std::printf("%-56s %8s %8s %9s %9s %7s %5s\n", "Curve", "heading", "mean", "pointing", "entries", "swept",
                "refused");

    {
        CalibrationBench bench(pot);
        Report("three-point 0 / 127 / 255, as a new slot has it", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {});
        a.Apply(bench.table);
        Report("three-point, stops found, centre halfway", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {});
        a.Apply(bench.table);
        bench.Slot().CenterInput = bench.Rotor().ReadingAt(180);
        zrk::BuildCalibration(bench.table);
        Report("three-point, stops found, centre where it points south", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {90, 180, 270});
        a.Apply(bench.table);
        std::printf("%-56s CalibrationPoints=%s\n", "", bench.Slot().CalibrationPoints.c_str());
        Report("five points: stops and 90, 180, 270 (assistant)", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {90, 180, 270});
        a.Apply(bench.table);
        UseStraightSegments(bench);
        Report("five points, straight between them", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {45, 90, 135, 180, 225, 270, 315});
        a.Apply(bench.table);
        Report("nine points: stops and every 45 degrees (assistant)", Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {45, 90, 135, 180, 225, 270, 315});
        a.Apply(bench.table);
        UseStraightSegments(bench);
        Report("nine points, straight between them", Measure(bench));
    }
    for (const bool straight : {false, true}) {
        CalibrationBench bench(pot);
        const CalibrationAssistant a = Calibrate(bench, {90, 180, 270}, true);
        a.Apply(bench.table);
        if (straight) UseStraightSegments(bench);
        Report(straight ? "five points at their steps' middles, straight between"
                        : "five points at their steps' middles (assistant's curve)",
               Measure(bench));
    }
    {
        CalibrationBench bench(pot);
        UseBestTable(bench);
        Report("best table: each entry the middle of its step", Measure(bench));
    }
    // A point is exact only to the step its reading was taken in: how far
    // the known bearing lies from the middle of that step is luck. So the
    // five-point calibration once more with the three known bearings moved
    // on together, a tenth of a degree at a time.
    std::printf("\nFive points with the known bearings 90, 180, 270 each moved on by 0.0 to 4.9 degrees\n"
                "(50 calibrations): largest heading error, the worst, the median and the best of them, and\n"
                "how many lie within one reading step (360 / 255 = 1.41 degrees); the same swept.\n\n");
    std::printf("%-40s %7s %7s %7s %7s   %7s %7s %7s %7s\n", "Curve", "worst", "median", "best", "within", "swept",
                "median", "best", "within");
    for (const bool straight : {false, true}) {
        std::vector<double> heading, swept;
        for (int tenth = 0; tenth < 50; ++tenth) {
            const double shift = tenth / 10.0;
            CalibrationBench bench(pot);
            const CalibrationAssistant a = Calibrate(bench, {90 + shift, 180 + shift, 270 + shift});
            a.Apply(bench.table);
            if (straight) UseStraightSegments(bench);
            const Errors e = Measure(bench);
            heading.push_back(e.largestHeading);
            swept.push_back(e.largestSwept);
        }
        const auto row = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            const auto within = std::count_if(v.begin(), v.end(), [](double e) { return e <= 360.0 / 255; });
            const double median = (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            std::printf(" %7.2f %7.2f %7.2f %7ld", v.back(), median, v.front(), static_cast<long>(within));
        };
        std::printf("%-40s", straight ? "five points, straight between them" : "five points (assistant)");
        row(heading);
        std::printf("  ");
        row(swept);
        std::printf("\n");
    }

    std::printf("\nOne reading step is 360 / %.0f = %.2f degrees here (360 / 255 = %.2f over the whole scale).\n",
                pot.highStop - pot.lowStop, 360.0 / (pot.highStop - pot.lowStop), 360.0 / 255);
    return 0;
}
