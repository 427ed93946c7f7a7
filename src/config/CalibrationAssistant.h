// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration assistant's decisions, without a window: it finds a
// slot's two mechanical stops by turning it against each, takes points
// where the antenna is aimed at known bearings, and draws the slot's curve
// through the stops and the points (CalibrationPoints.h). It steers only
// through the steering facade, so that the move rules (lock, closing, the
// turn's time-out, the stall watch) hold for it as for every other way of
// steering. The dialog (CalibrationDialog.h) shows what it decides and
// applies it.
//
// While it looks for a stop, the assistant gives the slot a curve of its
// own over the whole scale, whose ends (readings 0 and 255) hold values no
// other reading holds, so that a turn to an end goes on until the rotator
// stands still against its stop; once the search has ended the slot has its
// own limits and curve again. Apply stores the stops found and the new
// curve, Restore gives the slot back as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/CalibrationPoints.h"
#include "control/RotorTable.h"

namespace zrk {

// The two ends of a slot's scale: lower readings, counter-clockwise (down,
// for an elevation slot), and higher readings.
enum class ScaleEnd { CounterClockwise, Clockwise };

// Why the slot cannot be calibrated now, for the operator; empty when it
// can: an empty or disabled slot, one driven by a rotator controller through
// Hamlib (which reads its own heading), a locked one, one without a reading
// yet, or the program closing.
std::string CalibrationRefusal(const RotorTable& table, int slot);

// A slot of 90 degrees or less turns in elevation: its known angles are
// elevations.
bool CalibratesElevation(const RotorSlot& slot);

// A bearing (or, for an elevation slot, an elevation) that the antenna can
// be aimed at, and what it is; or why there is none.
struct KnownBearing {
    std::optional<double> degrees;
    std::string what;     // for the list of points ("typed", "JN35AA", "Sun")
    std::string problem;  // for the operator, when there are no degrees
};

// What the operator typed: a number of degrees (a decimal point or comma
// allowed), or, for an azimuth slot, a locator or call, whose bearing from
// the own locator the go-to entry's decision gives (a library error
// included, named as the go-to entry names it). `libraryFolder` is the
// folder the call-sign library is looked for in.
KnownBearing KnownBearingOfText(const std::string& typed, const RotorTable& table, int slot,
                                const std::string& libraryFolder);

// Where a body of the sky stands now, in degrees.
struct SkySighting {
    double azimuthDeg = 0.0;
    double elevationDeg = 0.0;
};

// A body of the sky (`name` "Sun" or "Moon") where it stands now: its
// azimuth, or for an elevation slot its elevation; refused below the
// horizon.
KnownBearing KnownBearingOfBody(const std::string& name, const SkySighting& sighting, const RotorSlot& slot);

// A point the operator has taken: the reading when the antenna was aimed at
// the known bearing.
struct AssistantPoint {
    int reading = 0;
    double azimuthDeg = 0.0;  // as the slot's table writes it
    std::string what;
};

// How far a curve lies off a point, in degrees, before the calibration (the
// table as the assistant found it) and with the new curve.
struct PointError {
    double before = 0.0;
    double after = 0.0;
};

// What a stop search has come to, after the last Follow.
struct StopSearch {
    enum class State { None, Turning, Found, Ended };
    State state = State::None;
    ScaleEnd end = ScaleEnd::CounterClockwise;
    // Found: where the rotator stood still; Ended: why it did not get there.
    int reading = 0;
    std::string why;
};

// What Apply stores into the slot, and Save writes.
struct SlotCalibration {
    int16_t MinInput = 0;
    int16_t CenterInput = 127;
    int16_t MaxInput = 255;
    std::string CalibrationPoints;  // empty: the three-point curve
};

class CalibrationAssistant {
public:
    // On the slot as it is now, which Restore gives back.
    CalibrationAssistant(const RotorTable& table, int slot);

    int Slot() const { return slot_; }

    // The question the operator confirms before the slot turns to a stop.
    std::string StopQuestion(ScaleEnd end) const;
    // Starts the turn to the stop at `end` (confirmed): the refusal text, or
    // empty when the slot turns.
    std::string FindStop(RotorTable& table, ScaleEnd end);
    // After each control tick or refresh: follows the search; a stop is found
    // once the turn has ended with the stall watch seeing the reading stand
    // still (or at the end of the scale). Another command to the slot, a
    // lock, the close, STOP or a time-out end the search.
    const StopSearch& Follow(RotorTable& table);
    const StopSearch& Search() const { return search_; }
    // The reading of each stop, once found.
    std::optional<int> StopReading(ScaleEnd end) const;

    // Turns the slot towards an end for aiming, until StopTurning; or to an
    // azimuth by the curve it has now. The refusal text, or empty.
    std::string Turn(RotorTable& table, ScaleEnd towards);
    std::string TurnTo(RotorTable& table, double degrees);
    // STOP, Escape, a released turn button: stops the slot at once (a stop
    // search with it).
    void StopTurning(RotorTable& table);

    // A point at the slot's reading now for the known bearing: the refusal
    // text, or empty when it is taken. Refused while the slot turns, for
    // degrees beyond the slot's range, at or beyond a stop, at a reading
    // that has a point already, or when the curve would go backwards.
    std::string AddPoint(const RotorTable& table, const KnownBearing& bearing);
    // The same at a given reading.
    std::string AddPointAt(int reading, double degrees, const std::string& what);
    void RemovePoint(std::size_t index);
    // By rising reading.
    const std::vector<AssistantPoint>& Points() const { return points_; }

    // The readings of the curve's two ends: the stops found, else the slot's
    // MinInput and MaxInput as the assistant found them.
    int EndReading(ScaleEnd end) const;
    // The azimuths the table writes at the two ends (0 and the range for a
    // south-centred slot; half the range and one degree less for a
    // north-centred one, as the three-point curve holds them).
    double EndAzimuth(ScaleEnd end) const;
    // The curve's points: the two ends and the operator's points between.
    std::vector<CalibrationPoint> CurvePoints() const;
    // The table as the assistant found the slot, and with the new curve.
    const std::array<int16_t, kCalibrationSize>& BeforeCurve() const { return before_; }
    std::array<int16_t, kCalibrationSize> NewCurve() const;
    // At each point, in the order of Points().
    std::vector<PointError> Errors() const;
    // The reading at the middle of the range: where the new curve passes it
    // when there are points, else halfway between the ends.
    int ProposedCenter() const;
    SlotCalibration Result() const;

    // Stores the result into the slot and rebuilds the tables (Save).
    void Apply(RotorTable& table) const;
    // Gives the slot back its limits and points as they were (Cancel).
    void Restore(RotorTable& table) const;

private:
    // The curve of a search over the whole scale, and the slot's own again.
    void UseSearchCurve(RotorTable& table) const;
    void UseOwnCurve(RotorTable& table) const;
    void EndSearch(RotorTable& table, std::string why);
    std::string Refused(const RotorTable& table) const;

    int slot_;
    // The slot as the assistant found it: the configuration Restore gives
    // back, and the range and centre the curve is drawn for.
    RotorSlot found_;
    std::array<int16_t, kCalibrationSize> before_{};
    std::array<std::optional<int>, 2> stops_{};
    std::vector<AssistantPoint> points_;
    StopSearch search_;
    // The count of the slot's commands after the assistant's last one: a
    // different count means someone else has steered.
    uint32_t commandsSeen_ = 0;
};

}  // namespace zrk
