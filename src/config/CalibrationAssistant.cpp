// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/CalibrationAssistant.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/Steering.h"
#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "platform/Text.h"

namespace zrk {
namespace {

std::string Rotator(int slot) { return "Rotator " + std::to_string(slot); }

std::string Deg(double degrees) { return DegreesText(degrees) + "\u00b0"; }

// Decimal digits with one decimal point or comma between them: no sign, no
// exponent.
std::optional<double> TypedDegrees(std::string_view text) {
    std::string plain;
    bool digits = false;
    bool point = false;
    for (const char ch : text) {
        if (IsDigit(ch)) {
            digits = true;
            plain += ch;
        } else if ((ch == '.' || ch == ',') && !point) {
            point = true;
            plain += '.';
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

size_t EndIndex(ScaleEnd end) { return end == ScaleEnd::CounterClockwise ? 0 : 1; }

}  // namespace

std::string CalibrationRefusal(const RotorTable& table, int slot) {
    if (slot < 1 || slot > kSlotCount || !table.Slot(slot).Enabled)
        return RefusalText(table, slot, MoveVerdict::Disabled, 0);
    const RotorSlot& s = table.Slot(slot);
    if (s.Drive == DriveKind::Hamlib)
        return Rotator(slot) +
               " is driven by a rotator controller through Hamlib, which reads its own heading: calibrate it on the "
               "controller";
    if (s.Lock) return RefusalText(table, slot, MoveVerdict::Locked, 0);
    if (table.Closing) return RefusalText(table, slot, MoveVerdict::Closing, 0);
    if (!s.HasReading) return RefusalText(table, slot, MoveVerdict::NoReading, 0);
    return {};
}

bool CalibratesElevation(const RotorSlot& slot) { return slot.RotationRange <= 90; }

KnownBearing KnownBearingOfText(const std::string& typed, const RotorTable& table, int slot,
                                const std::string& libraryFolder) {
    KnownBearing known;
    const std::string text(Trim(typed));
    const bool elevation = CalibratesElevation(table.Slot(slot));
    if (text.empty()) {
        known.problem = elevation ? "Type the elevation the antenna is aimed at"
                                  : "Type the bearing the antenna is aimed at, a locator or a call";
        return known;
    }
    if (const std::optional<double> degrees = TypedDegrees(text)) {
        known.degrees = *degrees;
        known.what = "typed";
        return known;
    }
    if (elevation) {
        known.problem = "A locator or call gives a bearing, not an elevation: type the elevation in degrees";
        return known;
    }
    GoToDecision d;
    try {
        d = DecideGoTo(text, table);
    } catch (const LibraryError& e) {
        known.problem = LibraryProblem(e, libraryFolder);
        return known;
    }
    if (!d.bearing) {
        known.problem = d.problem.empty() ? "Not a bearing, a locator or a call" : d.problem;
        return known;
    }
    known.degrees = *d.bearing;
    known.what = UpperCase(text);
    if (d.entryText && !EqualsNoCase(*d.entryText, text)) known.what += " (" + *d.entryText + ")";
    return known;
}

KnownBearing KnownBearingOfBody(const std::string& name, const SkySighting& sighting, const RotorSlot& slot) {
    KnownBearing known;
    if (!(sighting.elevationDeg >= 0.0)) {
        known.problem = "The " + LowerCase(name) + " is below the horizon (elevation " + Deg(sighting.elevationDeg) + ")";
        return known;
    }
    known.degrees = CalibratesElevation(slot) ? sighting.elevationDeg : sighting.azimuthDeg;
    known.what = name;
    return known;
}

CalibrationAssistant::CalibrationAssistant(const RotorTable& table, int slot)
    : slot_(std::clamp(slot, 1, kSlotCount)),
      found_(table.Slot(slot_)),
      before_(found_.Calibration),
      commandsSeen_(found_.Commands) {
    // The points the slot has already, between its ends, to keep or remove.
    const CalibrationPointsRead saved = ReadCalibrationPoints(found_.CalibrationPoints, found_);
    if (!saved.Usable()) return;
    for (const CalibrationPoint& p : saved.points)
        if (p.reading > EndReading(ScaleEnd::CounterClockwise) && p.reading < EndReading(ScaleEnd::Clockwise))
            points_.push_back({p.reading, p.azimuthDeg, "saved"});
}

std::string CalibrationAssistant::Refused(const RotorTable& table) const { return CalibrationRefusal(table, slot_); }

std::string CalibrationAssistant::StopQuestion(ScaleEnd end) const {
    const bool ccw = end == ScaleEnd::CounterClockwise;
    const char* way = CalibratesElevation(found_) ? (ccw ? "down" : "up") : (ccw ? "counter-clockwise" : "clockwise");
    return "Turn " + Rotator(slot_) + " " + way + " until it stands still against its stop? " +
           "It turns through its whole range if it has to; STOP or Escape ends the turn at once.";
}

void CalibrationAssistant::UseSearchCurve(RotorTable& table) const {
    RotorSlot& s = table.Slot(slot_);
    const double range = found_.RotationRange;
    const int last = kCalibrationSize - 1;
    // Straight over the scale, a degree between each end and its neighbour:
    // from reading 1 at one degree to reading 254 at two degrees short of
    // the range. The curve through points bends between them, so the line
    // gets a point every 21 readings or so, each on it to a tenth of a
    // degree, and keeps within a fraction of a degree of straight.
    constexpr int kLinePoints = 13;
    const auto onLine = [&](int reading) {
        return AzimuthOfScale(found_, 1.0 + (reading - 1) * (range - 3.0) / (last - 2));
    };
    std::vector<CalibrationPoint> straight = {{0, AzimuthOfScale(found_, 0)}, {1, onLine(1)}};
    for (int j = 0; j < kLinePoints; ++j) {
        const int reading = static_cast<int>(std::lround(2 + j * (last - 4.0) / (kLinePoints - 1)));
        straight.push_back({reading, onLine(reading)});
    }
    straight.push_back({last - 1, onLine(last - 1)});
    straight.push_back({last, EndAzimuth(ScaleEnd::Clockwise)});
    s.MinInput = 0;
    s.MaxInput = static_cast<int16_t>(last);
    s.CalibrationPoints = CalibrationPointsText(straight);
    BuildCalibration(table);
}

void CalibrationAssistant::UseOwnCurve(RotorTable& table) const {
    RotorSlot& s = table.Slot(slot_);
    s.MinInput = found_.MinInput;
    s.MaxInput = found_.MaxInput;
    s.CalibrationPoints = found_.CalibrationPoints;
    BuildCalibration(table);
}

void CalibrationAssistant::EndSearch(RotorTable& table, std::string why) {
    search_.state = why.empty() ? StopSearch::State::Found : StopSearch::State::Ended;
    search_.why = std::move(why);
    UseOwnCurve(table);
}

std::string CalibrationAssistant::FindStop(RotorTable& table, ScaleEnd end) {
    if (std::string why = Refused(table); !why.empty()) return why;
    if (search_.state == StopSearch::State::Turning) return "A stop is being looked for: wait for it, or press STOP";
    UseSearchCurve(table);
    const uint16_t value = end == ScaleEnd::CounterClockwise ? kMoveCcwEnd : kMoveCwEnd;
    MoveVerdict verdict = Steer(table, slot_, value);
    // Stalled that way before (a search again): a stop clears it, and the
    // move waits for the stop.
    if (verdict == MoveVerdict::Stalled) {
        Stop(table, slot_);
        verdict = Steer(table, slot_, value);
    }
    if (verdict != MoveVerdict::Ok) {
        UseOwnCurve(table);
        return RefusalText(table, slot_, verdict, 0);
    }
    search_ = {StopSearch::State::Turning, end, table.Slot(slot_).RawInput, {}};
    commandsSeen_ = table.Slot(slot_).Commands;
    return {};
}

const StopSearch& CalibrationAssistant::Follow(RotorTable& table) {
    if (search_.state != StopSearch::State::Turning) return search_;
    const RotorSlot& s = table.Slot(slot_);
    if (std::string why = Refused(table); !why.empty()) {
        EndSearch(table, why + ": the search for the stop ended");
        return search_;
    }
    if (s.Commands != commandsSeen_) {
        EndSearch(table, "Another command reached " + Rotator(slot_) + ": the search for the stop ended");
        return search_;
    }
    search_.reading = s.RawInput;
    if (Turning(s) || s.HeldMove >= 0) return search_;
    const int scaleEnd = search_.end == ScaleEnd::CounterClockwise ? 0 : kCalibrationSize - 1;
    if (s.StalledLeft || s.StalledRight || s.RawInput == scaleEnd) {
        stops_[EndIndex(search_.end)] = s.RawInput;
        EndSearch(table, {});
        return search_;
    }
    EndSearch(table, Rotator(slot_) + " stopped before it stood still against its stop: MaxTurnTime ran out" +
                         (s.StallTime == 0 ? ", and the stall watch is off (Stall 0)" : ""));
    return search_;
}

std::optional<int> CalibrationAssistant::StopReading(ScaleEnd end) const { return stops_[EndIndex(end)]; }

std::string CalibrationAssistant::Turn(RotorTable& table, ScaleEnd towards) {
    if (std::string why = Refused(table); !why.empty()) return why;
    if (search_.state == StopSearch::State::Turning) return "A stop is being looked for: wait for it, or press STOP";
    const MoveVerdict verdict = Steer(table, slot_, towards == ScaleEnd::CounterClockwise ? kMoveCcwEnd : kMoveCwEnd);
    commandsSeen_ = table.Slot(slot_).Commands;
    return verdict == MoveVerdict::Ok ? std::string() : RefusalText(table, slot_, verdict, 0);
}

std::string CalibrationAssistant::TurnTo(RotorTable& table, double degrees) {
    if (std::string why = Refused(table); !why.empty()) return why;
    if (search_.state == StopSearch::State::Turning) return "A stop is being looked for: wait for it, or press STOP";
    const std::optional<uint16_t> target =
        WholeDegrees(degrees, CalibratesElevation(found_) ? Axis::Elevation : Axis::Azimuth);
    if (!target) return Deg(degrees) + " is no target";
    const MoveVerdict verdict = Steer(table, slot_, *target);
    commandsSeen_ = table.Slot(slot_).Commands;
    return verdict == MoveVerdict::Ok ? std::string() : RefusalText(table, slot_, verdict, *target);
}

void CalibrationAssistant::StopTurning(RotorTable& table) {
    Stop(table, slot_);
    commandsSeen_ = table.Slot(slot_).Commands;
    if (search_.state == StopSearch::State::Turning) EndSearch(table, "Stopped: the search for the stop ended");
}

std::string CalibrationAssistant::AddPoint(const RotorTable& table, const KnownBearing& bearing) {
    if (!bearing.degrees) return bearing.problem;
    if (std::string why = Refused(table); !why.empty()) return why;
    const RotorSlot& s = table.Slot(slot_);
    if (Turning(s) || s.HeldMove >= 0 || search_.state == StopSearch::State::Turning)
        return "Wait until " + Rotator(slot_) + " stands still: while it turns its reading is not where it points";
    return AddPointAt(s.RawInput, *bearing.degrees, bearing.what);
}

std::string CalibrationAssistant::AddPointAt(int reading, double degrees, const std::string& what) {
    if (!(degrees >= 0.0 && degrees <= found_.RotationRange))
        return Deg(degrees) + " lies beyond the rotator's range of " + Deg(found_.RotationRange);
    if (points_.size() + 2 >= kMaxCalibrationPoints)
        return "At most " + std::to_string(kMaxCalibrationPoints - 2) + " points besides the two ends";
    const int low = EndReading(ScaleEnd::CounterClockwise);
    const int high = EndReading(ScaleEnd::Clockwise);
    if (reading <= low)
        return "Reading " + std::to_string(reading) + " is not above the counter-clockwise end's (" +
               std::to_string(low) + "), which is a point of the curve already";
    if (reading >= high)
        return "Reading " + std::to_string(reading) + " is not below the clockwise end's (" + std::to_string(high) +
               "), which is a point of the curve already";
    for (const AssistantPoint& p : points_)
        if (p.reading == reading)
            return "There is a point at reading " + std::to_string(reading) + " already (" + Deg(p.azimuthDeg) +
                   "): remove it first";
    const std::vector<CalibrationPoint> curve = CurvePoints();
    const auto after = std::find_if(curve.begin(), curve.end(), [&](const CalibrationPoint& p) { return p.reading > reading; });
    const CalibrationPoint& next = *after;
    const CalibrationPoint& previous = *(after - 1);
    const double along = ScaleOfAzimuth(found_, degrees);
    const auto backwards = [&](const CalibrationPoint& other) {
        return "This point makes the curve go backwards: reading " + std::to_string(reading) + " at " + Deg(degrees) +
               " against reading " + std::to_string(other.reading) + " at " + Deg(other.azimuthDeg);
    };
    if (along < ScaleOfAzimuth(found_, previous.azimuthDeg)) return backwards(previous);
    if (along > ScaleOfAzimuth(found_, next.azimuthDeg)) return backwards(next);
    const auto at = std::find_if(points_.begin(), points_.end(), [&](const AssistantPoint& p) { return p.reading > reading; });
    points_.insert(at, {reading, degrees, what});
    return {};
}

void CalibrationAssistant::RemovePoint(std::size_t index) {
    if (index < points_.size()) points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(index));
}

int CalibrationAssistant::EndReading(ScaleEnd end) const {
    if (const std::optional<int> stop = stops_[EndIndex(end)]) return *stop;
    const int16_t limit = end == ScaleEnd::CounterClockwise ? found_.MinInput : found_.MaxInput;
    return std::clamp<int>(limit, 0, kCalibrationSize - 1);
}

double CalibrationAssistant::EndAzimuth(ScaleEnd end) const {
    if (end == ScaleEnd::CounterClockwise) return AzimuthOfScale(found_, 0.0);
    // A north-centred table holds one degree short of the end, which would
    // otherwise read as the counter-clockwise end.
    const double range = found_.RotationRange;
    return found_.CenterSouth ? range : AzimuthOfScale(found_, range - 1.0);
}

std::vector<CalibrationPoint> CalibrationAssistant::CurvePoints() const {
    std::vector<CalibrationPoint> curve;
    curve.push_back({EndReading(ScaleEnd::CounterClockwise), EndAzimuth(ScaleEnd::CounterClockwise)});
    for (const AssistantPoint& p : points_) curve.push_back({p.reading, p.azimuthDeg});
    curve.push_back({EndReading(ScaleEnd::Clockwise), EndAzimuth(ScaleEnd::Clockwise)});
    return curve;
}

int CalibrationAssistant::ProposedCenter() const {
    const int low = EndReading(ScaleEnd::CounterClockwise);
    const int high = EndReading(ScaleEnd::Clockwise);
    if (!points_.empty()) {
        // The reading whose degrees along the new curve lie nearest the
        // middle of the range.
        const double middle = found_.RotationRange / 2.0;
        const std::array<double, kCalibrationSize> along = PointCurveScale(found_, CurvePoints());
        int nearest = low;
        for (int k = low; k <= high; ++k)
            if (std::abs(along[static_cast<size_t>(k)] - middle) < std::abs(along[static_cast<size_t>(nearest)] - middle))
                nearest = k;
        return nearest;
    }
    return (low + high) / 2;
}

SlotCalibration CalibrationAssistant::Result() const {
    SlotCalibration result;
    result.MinInput = static_cast<int16_t>(EndReading(ScaleEnd::CounterClockwise));
    result.MaxInput = static_cast<int16_t>(EndReading(ScaleEnd::Clockwise));
    result.CenterInput = static_cast<int16_t>(ProposedCenter());
    if (!points_.empty()) result.CalibrationPoints = CalibrationPointsText(CurvePoints());
    return result;
}

std::array<int16_t, kCalibrationSize> CalibrationAssistant::NewCurve() const {
    // The table Apply gives the slot, built as the settings load builds it.
    RotorTable alone;
    alone.Slot(1) = found_;
    const SlotCalibration result = Result();
    RotorSlot& s = alone.Slot(1);
    s.MinInput = result.MinInput;
    s.CenterInput = result.CenterInput;
    s.MaxInput = result.MaxInput;
    s.CalibrationPoints = result.CalibrationPoints;
    BuildCalibration(alone);
    return s.Calibration;
}

std::vector<PointError> CalibrationAssistant::Errors() const {
    const std::array<int16_t, kCalibrationSize> after = NewCurve();
    std::vector<PointError> errors;
    for (const AssistantPoint& p : points_) {
        const size_t k = static_cast<size_t>(p.reading);
        errors.push_back({AzimuthDistance(found_, before_[k], p.azimuthDeg), AzimuthDistance(found_, after[k], p.azimuthDeg)});
    }
    return errors;
}

void CalibrationAssistant::Apply(RotorTable& table) const {
    const SlotCalibration result = Result();
    RotorSlot& s = table.Slot(slot_);
    s.MinInput = result.MinInput;
    s.CenterInput = result.CenterInput;
    s.MaxInput = result.MaxInput;
    s.CalibrationPoints = result.CalibrationPoints;
    BuildCalibration(table);
}

void CalibrationAssistant::Restore(RotorTable& table) const {
    RotorSlot& s = table.Slot(slot_);
    s.MinInput = found_.MinInput;
    s.CenterInput = found_.CenterInput;
    s.MaxInput = found_.MaxInput;
    s.CalibrationPoints = found_.CalibrationPoints;
    BuildCalibration(table);
}

}  // namespace zrk
