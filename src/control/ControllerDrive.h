// SPDX-License-Identifier: GPL-3.0-or-later
// A slot driven through a rotator controller with its own serial or network
// interface: the control tick takes the controller's reported position as
// the reading, hands a move or a stop over and decides when a turn has
// ended. The controller sequences its own brake and motor.
#pragma once

#include <cstdint>
#include <string>

#include "control/RotorDrive.h"

namespace zrk {

// The latest that is known of one controller axis.
struct ControllerReading {
    bool answering = false;       // the last position query was answered
    double degrees = 0.0;         // reported position of the axis, controller's own scale
    uint32_t refusedMoves = 0;    // count of moves the controller refused (grows only)
    bool commandPending = false;  // a move or stop not yet delivered to the controller
};

// One axis (azimuth or elevation) of a controller, as a slot sees it. Calls
// never wait for the controller: they hand a command over or copy the
// latest reading.
class ControllerLink {
public:
    virtual ~ControllerLink() = default;
    // Turn this axis to the given position (degrees, the controller's scale).
    virtual void MoveTo(double degrees) = 0;
    // Stop the controller.
    virtual void Stop() = 0;
    // The axis has arrived; later moves of the other axis hold it where it is.
    virtual void TurnEnded() = 0;
    virtual ControllerReading Reading() const = 0;
    // Why the controller does not answer, for the operator; empty while it
    // does (and has not gone silent since its last answer).
    virtual std::string Problem() const = 0;
};

// A controller reading at or within this many degrees of the target sent
// counts as arrived.
constexpr double kArrivalToleranceDeg = 1.0;
// A turn also ends when the reading lies within MinimumDelta of the target
// and has not moved for this many control ticks (about 2 s): the controller
// has stopped short of the exact target within its own dead band.
constexpr uint32_t kSettleTicks = 18;

// The Calibration index of a slot whose entry is nearest to a reported
// position. The slot's scale is taken unwrapped (a North-centred table runs
// on past 360 instead of restarting at 0), and a reported position outside
// it is tried one turn up or down before it is taken as it is.
uint8_t IndexForHeading(const RotorSlot& slot, double degrees);

class ControllerDrive final : public RotorDrive {
public:
    // Without a link the slot has no controller: it shows no heading and
    // does not turn.
    ControllerDrive() = default;
    explicit ControllerDrive(ControllerLink* link) : link_(link) {}

    void Serve(RotorTable& table, int slot, uint32_t tick) override;
    bool AtRest(const RotorSlot& slot) const override;
    std::string Problem() const override;

    ControllerLink* Link() const { return link_; }
    // Starts over with another link; the same link keeps what is known of the turn.
    void Attach(ControllerLink* link) {
        if (link != link_) *this = ControllerDrive(link);
    }

private:
    ControllerLink* link_ = nullptr;
    int16_t sentIndex_ = -1;       // Calibration index of the target sent last
    double sentDegrees_ = 0.0;     // that target
    double lastDegrees_ = 0.0;     // reading at the last served tick
    uint32_t lastChangeTick_ = 0;  // tick count when the reading last moved
    uint32_t refusalsSeen_ = 0;    // refusedMoves when the present turn began
};

}  // namespace zrk
