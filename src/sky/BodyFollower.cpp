// SPDX-License-Identifier: GPL-3.0-or-later
#include "sky/BodyFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "control/MoveRules.h"
#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "control/Steering.h"

namespace zrk {
namespace {

// The angle from b to a, -180 to 180.
double AngleBetween(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

double Distance(double a, double b, bool elevation) {
    return elevation ? std::abs(a - b) : std::abs(AngleBetween(a, b));
}

// -1, 0 or 1.
double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

}  // namespace

GeoPlace OwnPlace(const RotorTable& table) {
    const GeoPlace centre = LocatorCentre(table.Locator);
    if (table.Latitude && table.Longitude && std::abs(*table.Latitude - centre.latitudeDeg) <= 1.0 &&
        std::abs(AngleBetween(*table.Longitude, centre.longitudeDeg)) <= 2.0)
        return {*table.Latitude, *table.Longitude};
    return centre;
}

int FollowIndex(const RotorSlot& s, double degrees, bool elevation) {
    const int low = std::max(0, static_cast<int>(s.MinInput));
    const int high = std::min(kCalibrationSize - 1, static_cast<int>(s.MaxInput));
    const auto entry = [&](int k) { return double(s.Calibration[static_cast<size_t>(k)]); };
    const auto usable = [&](int k) { return entry(k) >= 0 && entry(k) <= s.RotationRange; };
    const auto inner = [&](int k) { return k != low && k != high; };
    double bestAll = 1e9, bestInner = 1e9;
    for (int k = low; k <= high; ++k) {
        if (!usable(k)) continue;
        const double d = Distance(entry(k), degrees, elevation);
        bestAll = std::min(bestAll, d);
        if (inner(k)) bestInner = std::min(bestInner, d);
    }
    if (bestAll > 1e8) return s.SmoothInput;
    // A stop only when it is nearer by more than a degree than any other
    // entry: the target lies beyond the last entry before it.
    const bool withStops = bestInner > bestAll + 1.0;
    const double best = withStops ? bestAll : bestInner;
    // Entries this close to the best are as good: the one nearest to the
    // slot's reading is taken (on a range of more than 360 degrees, the
    // branch the rotor is on).
    constexpr double kAsGoodDeg = 0.75;
    int chosen = -1;
    for (int k = low; k <= high; ++k) {
        if (!usable(k) || (!withStops && !inner(k))) continue;
        if (Distance(entry(k), degrees, elevation) > best + kAsGoodDeg) continue;
        if (chosen < 0 || std::abs(k - s.SmoothInput) < std::abs(chosen - s.SmoothInput)) chosen = k;
    }
    return chosen;
}

BodyFollower::BodyFollower(Body body, FollowSlots followed, const RotorTable& table, Timing timing)
    : body_(body), slots_(followed), timing_(timing) {
    for (int n = 1; n <= kSlotCount; ++n) commandsSeen_[static_cast<size_t>(n - 1)] = table.Slot(n).Commands;
}

std::string BodyFollower::Ended(const std::string& why) const {
    // The refusal's own sentence, as a clause of this one.
    std::string clause = why;
    if (!clause.empty() && clause[0] >= 'A' && clause[0] <= 'Z') clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
    return "Following the " + BodyName(body_) + " ended: " + clause + ".";
}

void BodyFollower::Update(const RotorTable& table, double now) {
    const GeoPlace place = OwnPlace(table);
    const bool moved = place.latitudeDeg != place_.latitudeDeg || place.longitudeDeg != place_.longitudeDeg;
    place_ = place;
    if (nextUpdate_ > -1e299) previous_ = view_.position;
    if (now >= nextAmongStars_) {
        amongStars_ = BodyPlaceAt(body_, now);
        nextAmongStars_ = now + timing_.placeAmongStarsEverySeconds;
    }
    view_.position = SeenFrom(body_, amongStars_, place, now);
    const bool passed = (view_.next.rise && now >= *view_.next.rise) || (view_.next.set && now >= *view_.next.set);
    if (moved || passed || now >= nextRiseSet_) {
        view_.next = NextRiseSet(body_, place, now);
        view_.riseAzimuthDeg.reset();
        if (view_.next.rise) view_.riseAzimuthDeg = BodyPosition(body_, place, *view_.next.rise).azimuthDeg;
        nextRiseSet_ = now + timing_.riseSetEverySeconds;
    }
    // Up from its rise to its set, as the standard horizon of each body has
    // them; a body that neither rises nor sets soon is up while it stands
    // above the horizon.
    const RiseSet& next = view_.next;
    if (next.rise && next.set) view_.aboveHorizon = *next.set < *next.rise;
    else if (next.rise || next.set) view_.aboveHorizon = next.set.has_value();
    else view_.aboveHorizon = view_.position.elevationDeg > 0.0;
    nextUpdate_ = now + timing_.positionEverySeconds;
}

std::optional<std::string> BodyFollower::Steer(RotorTable& table, RotorDrives& drives, int slot, double degrees,
                                               double leadDeg, bool elevation) {
    RotorSlot& s = table.Slot(slot);
    RotorDrive& drive = drives.DriveFor(table, slot);
    // A slot whose drive cannot tell its heading (a controller that does not
    // answer) is not steered by a heading it does not have.
    if (!drive.AtRest(s) || !drive.Problem().empty()) return std::nullopt;
    const double heading = s.Calibration[s.SmoothInput];
    // An elevation slot turns no lower than 0, however low the body.
    if (elevation) degrees = std::clamp(degrees, 0.0, double(s.RotationRange));
    // Only a move away from the body by more than MinimumDelta turns the slot.
    if (Distance(degrees, heading, elevation) <= s.MinimumDelta) return std::nullopt;
    const double aim = elevation ? std::clamp(degrees + leadDeg, 0.0, double(s.RotationRange)) : degrees + leadDeg;
    const int index = FollowIndex(s, aim, elevation);
    auto value = static_cast<uint16_t>(s.Calibration[static_cast<size_t>(index)]);
    // Entries repeat near the stops; the value is moved off a stop's own
    // entry, where a turn would not end before its time-out.
    const auto isStop = [&](int k) { return k <= s.MinInput || k >= s.MaxInput; };
    if (!isStop(index) && isStop(PlanMove(table, slot, value).targetIndex)) {
        for (const int step : {1, -1}) {
            const int other = int{value} + step;
            if (other < 0 || other > s.RotationRange) continue;
            if (!isStop(PlanMove(table, slot, static_cast<uint16_t>(other)).targetIndex)) {
                value = static_cast<uint16_t>(other);
                break;
            }
        }
    }
    const MoveVerdict verdict = CheckMove(table, slot, value);
    switch (verdict) {
    case MoveVerdict::Ok: break;
    case MoveVerdict::TooShort: return std::nullopt;
    // Right after start: the next update finds the reading there.
    case MoveVerdict::NoReading: return std::nullopt;
    // Every other refusal ends following: retrying a stalled move would press
    // the rotator against its stop again.
    case MoveVerdict::Locked:
    case MoveVerdict::Closing:
    case MoveVerdict::Disabled:
    case MoveVerdict::OutOfRange:
    case MoveVerdict::Stalled:
        return Ended(RefusalText(table, slot, verdict, value));
    }
    zrk::Steer(table, slot, value);
    commandsSeen_[static_cast<size_t>(slot - 1)] = s.Commands;
    return std::nullopt;
}

std::optional<std::string> BodyFollower::Tick(RotorTable& table, RotorDrives& drives, double now) {
    if (slots_.azimuth < 1 || slots_.azimuth > kSlotCount) return Ended("there is no slot to turn");
    for (const int slot : {slots_.azimuth, slots_.elevation}) {
        if (slot < 1 || slot > kSlotCount) continue;
        const RotorSlot& s = table.Slot(slot);
        if (!s.Enabled) return Ended(RefusalText(table, slot, MoveVerdict::Disabled, 0));
        if (s.Commands != commandsSeen_[static_cast<size_t>(slot - 1)])
            return Ended("rotator " + std::to_string(slot) + " was given another command");
    }
    if (table.Closing) return Ended(RefusalText(table, slots_.azimuth, MoveVerdict::Closing, 0));
    if (now < nextUpdate_) return std::nullopt;
    Update(table, now);

    double azimuth = 0, elevation = 0, azimuthLead = 0, elevationLead = 0;
    if (view_.aboveHorizon) {
        azimuth = view_.position.azimuthDeg;
        elevation = view_.position.elevationDeg;
        // Aimed half a MinimumDelta ahead of the body, so that it stays
        // within MinimumDelta of the heading on both sides between moves.
        if (previous_) {
            const RotorSlot& a = table.Slot(slots_.azimuth);
            azimuthLead = Sign(AngleBetween(view_.position.azimuthDeg, previous_->azimuthDeg)) * a.MinimumDelta / 2.0;
            if (slots_.elevation != 0)
                elevationLead = Sign(view_.position.elevationDeg - previous_->elevationDeg) *
                                table.Slot(slots_.elevation).MinimumDelta / 2.0;
        }
    } else if (view_.riseAzimuthDeg) {
        azimuth = *view_.riseAzimuthDeg;
    } else {
        return std::nullopt;  // it does not rise in the next days: the slots stay
    }
    if (auto end = Steer(table, drives, slots_.azimuth, azimuth, azimuthLead, false)) return end;
    if (slots_.elevation != 0) {
        if (auto end = Steer(table, drives, slots_.elevation, elevation, elevationLead, true)) return end;
    }
    return std::nullopt;
}

}  // namespace zrk
