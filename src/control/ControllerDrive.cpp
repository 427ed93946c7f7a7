// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/ControllerDrive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace zrk {
namespace {

// A requested azimuth at most this far from its nearest Calibration entry
// lies on the slot's scale (the table's steps are 1.4 degrees on 360).
constexpr int kScaleStepDeg = 2;

}  // namespace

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

// The reading is the controller's latest reported position, a move hands
// the target over, a stop or time-out hands over a stop. The slot's brake
// flags stay at rest and BreakTime has no effect.
void ControllerDrive::Serve(RotorTable& t, int slot, uint32_t tick) {
    RotorSlot& s = t.Slot(slot);
    ControllerLink* link = link_;
    const ControllerReading reading = link ? link->Reading() : ControllerReading{};
    const bool turning = s.TurnLeft || s.TurnRight;

    if (s.TurnTimer <= 1 && turning) s.StopRequest = true;
    // A controller that does not answer cannot carry a turn: the turn ends.
    if (!reading.answering && turning) s.StopRequest = true;
    if (s.Lock && turning) s.StopRequest = true;

    if (reading.answering) {
        s.HasReading = true;
        s.RawInput = IndexForHeading(s, reading.degrees);
        s.SmoothInput = s.RawInput;
        if (reading.degrees != lastDegrees_) {
            lastDegrees_ = reading.degrees;
            lastChangeTick_ = tick;
        }
    }

    auto entry = [&s](int index) {
        return s.Calibration[static_cast<size_t>(index < 0 ? 0 : (index > 255 ? 255 : index))];
    };
    // A new move, or a running turn whose target moved (a short move while
    // turning leaves its target near the present heading).
    const bool newMove = s.ReleaseRequest;
    s.ReleaseRequest = false;
    if (turning && !s.StopRequest && link && (newMove || s.TargetIndex != sentIndex_)) {
        sentIndex_ = s.TargetIndex;
        sentDegrees_ = entry(s.TargetIndex);
        // The controller takes the requested azimuth itself where it lies
        // on the slot's scale, which is finer than the table's steps.
        if (newMove && std::abs(s.MoveAzimuth - entry(s.TargetIndex)) <= kScaleStepDeg)
            sentDegrees_ = s.MoveAzimuth;
        lastChangeTick_ = tick;
        if (newMove) refusalsSeen_ = reading.refusedMoves;
        link->MoveTo(sentDegrees_);
    }

    auto endTurn = [&s] {
        s.TurnLeft = false;
        s.TurnRight = false;
        s.TurnTimer = 0;
    };
    if (turning && !s.StopRequest && reading.answering) {
        const double off = std::fabs(reading.degrees - sentDegrees_);
        const bool arrived = off <= kArrivalToleranceDeg;
        const bool settled = off <= s.MinimumDelta && tick - lastChangeTick_ >= kSettleTicks;
        const bool refused = reading.refusedMoves != refusalsSeen_;
        if (arrived || settled || refused) {
            endTurn();
            link->TurnEnded();
        }
    }
    // A stop goes to the controller even when the slot is at rest: the
    // operator's STOP stops whatever the controller is doing.
    if (s.StopRequest) {
        if (link) link->Stop();
        endTurn();
    }
    s.StopRequest = false;

    // No card lines for this slot: what a card drive left is cleared (it
    // switched its lines off when it let the slot go).
    s.BrakeTimer = 0;
    s.EngageRequest = false;
    s.BrakeReleased = false;
    s.BrakeEngaged = true;
    s.OutState = 0;
    s.MotorLines = 0;
    s.PortByte = static_cast<uint8_t>((((slot - 1) << 4) | 128) ^ t.MaskXOROutput);
}

// No brake here: at rest once the stop has gone out to a controller that
// answers and the turn flags are clear.
bool ControllerDrive::AtRest(const RotorSlot& s) const {
    const ControllerReading r = link_ ? link_->Reading() : ControllerReading{};
    return !(s.TurnLeft || s.TurnRight || s.StopRequest || (r.answering && r.commandPending));
}

std::string ControllerDrive::Problem() const {
    if (!link_) return "No rotator controller drives this slot";
    const std::string problem = link_->Problem();
    // Answering at its last query: a problem only when it has gone silent since.
    if (link_->Reading().answering) return problem;
    return problem.empty() ? "The rotator controller does not answer" : problem;
}

}  // namespace zrk
