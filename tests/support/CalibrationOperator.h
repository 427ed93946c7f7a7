// SPDX-License-Identifier: GPL-3.0-or-later
// An operator at the calibration assistant's dialog on the calibration
// bench: presses its buttons as a person would, ticks the control tick and
// refreshes the dialog in between, and aims the antenna at a bearing by
// turning to it and then holding L or R until it points there.
#pragma once

#include <cmath>
#include <ctime>
#include <functional>
#include <optional>

#include <QLineEdit>
#include <QRadioButton>

#include "config/CalibrationDialog.h"
#include "sky/BodyFollower.h"
#include "sky/Sky.h"
#include "support/CalibrationBench.h"

namespace zrk::test {

// 2024-06-21 15:00 UTC: the sun stands at azimuth 251 and 44 degrees high
// over the default own locator (JO11SL), the moon below the horizon.
inline constexpr double kFixedClock = 1718982000.0;

// The sun and the moon as the follower sees them, at the fixed clock.
inline CalibrationServices FixedSkyServices(const RotorTable& table) {
    CalibrationServices services;
    services.libraryFolder = "/nonexistent";
    services.sky = [&table](bool moon) -> std::optional<SkySighting> {
        const Horizontal at = BodyPosition(moon ? Body::Moon : Body::Sun, OwnPlace(table), kFixedClock);
        return SkySighting{at.azimuthDeg, at.elevationDeg};
    };
    return services;
}

class CalibrationOperator {
public:
    CalibrationOperator(CalibrationBench& bench, TCalibrationDialog& dialog) : bench_(bench), dialog_(dialog) {
        dialog_.RefreshTimer().stop();
        dialog_.confirm = [](QWidget*, const QString&) { return true; };
    }

    // Ticks, refreshing the dialog after each, until the condition holds.
    bool RunUntil(const std::function<bool()>& done, int maxTicks = 5000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            bench_.Tick();
            dialog_.Refresh();
        }
        return done();
    }
    bool RunUntilAtRest() { return RunUntil([this] { return bench_.AtRest(); }); }

    // Each stop in turn, answering the question with yes.
    bool FindStops() {
        for (const ScaleEnd end : {ScaleEnd::CounterClockwise, ScaleEnd::Clockwise}) {
            dialog_.FindStopClick(end);
            if (!RunUntil([this] { return dialog_.Assistant().Search().state != StopSearch::State::Turning; }))
                return false;
            if (dialog_.Assistant().Search().state != StopSearch::State::Found) return false;
        }
        return RunUntilAtRest();
    }

    // Turns to the azimuth by the curve the slot has now, then holds L or R
    // until the antenna points within `tolerance` of it; where it points.
    double AimAt(double azimuth, double tolerance = 0.3) {
        dialog_.TurnToEdit()->setText(QString::number(azimuth, 'f', 1));
        dialog_.TurnToClick();
        RunUntilAtRest();
        const double perTick = bench_.Rotor().speedDegPerSec * CalibrationBench::kTickSeconds;
        for (int jog = 0; jog < 20 && std::abs(Off(azimuth)) > tolerance; ++jog) {
            const bool up = Off(azimuth) < 0;
            dialog_.TurnPress(up ? ScaleEnd::Clockwise : ScaleEnd::CounterClockwise);
            RunUntil([this] { return bench_.Slot().MotorLines != 0; }, 200);
            // Let go one tick before it gets there: the motor stops at the
            // next tick.
            RunUntil([&] { return (up ? -Off(azimuth) : Off(azimuth)) <= perTick * 1.5; }, 600);
            dialog_.TurnRelease();
            RunUntilAtRest();
        }
        return bench_.TrueAzimuth();
    }

    // Chooses what the antenna is aimed at and presses Here.
    void Here(const QString& typed) {
        dialog_.TypedChoice()->setChecked(true);
        dialog_.KnownEdit()->setText(typed);
        dialog_.HereClick();
    }
    void HereAtBody(bool moon) {
        (moon ? dialog_.MoonChoice() : dialog_.SunChoice())->setChecked(true);
        dialog_.HereClick();
    }

private:
    // How far the antenna points from the azimuth, clockwise positive.
    double Off(double azimuth) { return bench_.TrueAzimuth() - azimuth; }

    CalibrationBench& bench_;
    TCalibrationDialog& dialog_;
};

}  // namespace zrk::test
