// SPDX-License-Identifier: GPL-3.0-or-later
// How exact a heading is with each calibration of a rotator whose pot is not
// ideal: a simulated rotator with its stops at readings 8 and 247 and a bow
// of 5 % (or the percent given as the first argument, and the two stops as
// the second and third) is turned through the
// steering facade to 72 bearings (every 5 degrees) with each curve, and at
// rest after each move the heading the program shows is compared with where
// the antenna points; so is where it points with the bearing asked for.
// The curves: the three-point curve as a new slot has it (0, 127, 255); the
// three-point curve with the stops that the calibration assistant found and
// the centre it proposes halfway; the same with the centre at the reading
// where the antenna points south (the best that curve can do); and the
// curves the assistant draws through the stops and three (90, 180, 270) or
// seven known bearings (every 45 degrees), the antenna aimed at each
// exactly. A last column gives the largest error of each curve's entries
// against the azimuth at the middle of each reading's step, over all readings
// between the stops.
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
    int refused = 0;
};

// Each entry between the stops against the azimuth at the middle of the
// positions that give its reading.
double LargestEntryError(CalibrationBench& bench) {
    std::vector<double> first(256, -1), last(256, -1);
    const zrk::SimulatedRotator& r = bench.Rotor();
    for (int step = 0; step <= 360000; ++step) {
        const double at = step / 1000.0;
        const int reading = r.ReadingAt(at);
        if (first[static_cast<size_t>(reading)] < 0) first[static_cast<size_t>(reading)] = at;
        last[static_cast<size_t>(reading)] = at;
    }
    double largest = 0;
    const int low = static_cast<int>(r.lowStopReading);
    const int high = static_cast<int>(r.highStopReading);
    for (int reading = low + 1; reading < high; ++reading) {
        const auto k = static_cast<size_t>(reading);
        if (first[k] < 0) continue;
        const double middle = (first[k] + last[k]) / 2;
        largest = std::max(largest, zrk::AzimuthDistance(bench.Slot(), bench.Slot().Calibration[k], middle));
    }
    return largest;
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
    return e;
}

// The assistant finds both stops (the rotator turned against each through
// the facade), then takes a point at each bearing with the antenna aimed
// there by hand.
CalibrationAssistant Calibrate(CalibrationBench& bench, const std::vector<double>& bearings) {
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
        if (const std::string why = a.AddPoint(bench.table, {bearing, "known", ""}); !why.empty())
            std::fprintf(stderr, "%s\n", why.c_str());
    }
    return a;
}

void Report(const char* curve, const Errors& e) {
    std::printf("%-56s %8.2f %8.2f %9.2f %9.2f %5d\n", curve, e.largestHeading, e.meanHeading, e.largestPointing,
                e.largestEntry, e.refused);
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
                "its reading's step (largest); moves refused.\n\n");
    std::printf("%-56s %8s %8s %9s %9s %5s\n", "Curve", "heading", "mean", "pointing", "entries", "refused");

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
        const CalibrationAssistant a = Calibrate(bench, {45, 90, 135, 180, 225, 270, 315});
        a.Apply(bench.table);
        Report("nine points: stops and every 45 degrees (assistant)", Measure(bench));
    }
    std::printf("\nOne reading step is 360 / %.0f = %.2f degrees here (360 / 255 = %.2f over the whole scale).\n",
                pot.highStop - pot.lowStop, 360.0 / (pot.highStop - pot.lowStop), 360.0 / 255);
    return 0;
}
