// SPDX-License-Identifier: GPL-3.0-or-later
// A rotor table whose slot 1 turns a rotator of the simulated card with a
// pot that is not ideal (stops inside the scale, a bow), served by the
// program's drives on a clock that the bench steps by hand: one control
// tick, 110 ms, at a time. For the calibration assistant's tests and its
// accuracy benchmark.
#pragma once

#include <cmath>
#include <functional>

#include "control/RotorControl.h"
#include "control/Steering.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "support/RotorFixtures.h"

namespace zrk::test {

struct PotShape {
    double lowStop = 8;
    double highStop = 247;
    double bowPercent = 5;
};

class CalibrationBench {
public:
    static constexpr double kTickSeconds = 0.110;

    explicit CalibrationBench(PotShape pot = {}, double startDeg = 144.0) {
        EnableWithFileDefaults(table, 1, "Bench");
        table.Slot(1).HasReading = false;
        BuildCalibration(table);
        card.SetClock([this] { return now; });
        SimulatedRotator& r = Rotor();
        r.lowStopReading = pot.lowStop;
        r.highStopReading = pot.highStop;
        r.bowPercent = pot.bowPercent;
        r.positionDeg = startDeg;
        ResetRotorState(table, card);
        Tick(3);
    }

    SimulatedRotator& Rotor() { return card.Rotator(1); }
    RotorSlot& Slot() { return table.Slot(1); }

    // One control tick, then the clock a tick on.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ControlTick(table, drives);
            now += kTickSeconds;
        }
    }
    // Ticks until the condition holds (true) or `maxTicks` have gone by.
    bool TickUntil(const std::function<bool()>& done, int maxTicks) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            Tick();
        }
        return done();
    }
    // The slot has come to rest: no turn, the brake engaged again.
    bool AtRest() {
        const RotorSlot& s = Slot();
        return !Turning(s) && s.HeldMove < 0 && s.BrakeEngaged && !s.EngageRequest && !s.ReleaseRequest;
    }
    bool TickUntilAtRest(int maxTicks = 2000) { return TickUntil([this] { return AtRest(); }, maxTicks); }

    // Where the antenna points, as the slot's table writes azimuths (the
    // simulated rotator's position from its counter-clockwise stop).
    double TrueAzimuth() {
        const double along = Rotor().positionDeg;
        if (Slot().CenterSouth) return along;
        const double half = Slot().RotationRange / 2.0;
        return along <= half ? along + half : along - half;
    }
    // What the program shows.
    int Heading() { return Slot().Calibration[Slot().SmoothInput]; }

    RotorTable table;
    SimulatedCard card{436, 438, 439};
    ProgramDrives drives{table, card};
    double now = 1000.0;
};

}  // namespace zrk::test
