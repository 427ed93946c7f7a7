// A rotator controller with its own serial or network interface, as one
// rotor slot sees it: one axis (azimuth or elevation) that is sent a target
// or a stop and reports where it is. The controller sequences its own brake
// and motor. Calls never wait for the controller: they hand a command over
// or copy the latest reading.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/RotorTable.h"

namespace zrk {

// The latest that is known of one axis.
struct ControllerReading {
    bool answering = false;     // the last position query was answered
    double degrees = 0.0;       // reported position of the axis, controller's own scale
    uint32_t refusedMoves = 0;  // count of moves the controller refused (grows only)
    bool commandPending = false;  // a move or stop not yet delivered to the controller
};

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
    // Why the controller does not answer, for the operator; empty while it does.
    virtual std::string Problem() const = 0;
};

// What the control tick keeps for a slot driven through a controller.
struct ControllerDrive {
    ControllerLink* link = nullptr;  // none: the slot has no controller (it shows no heading)
    int16_t sentIndex = -1;          // Calibration index of the target sent last
    double sentDegrees = 0.0;        // that target
    double lastDegrees = 0.0;        // reading at the last served tick
    uint32_t lastChangeTick = 0;     // tick count when the reading last moved
    uint32_t refusalsSeen = 0;       // refusedMoves when the present turn began
};

// The slots' controller drives, handed to the control tick.
struct SlotControllers {
    std::array<ControllerDrive, kSlotCount> drives{};
    uint32_t ticks = 0;  // control ticks so far
    ControllerDrive& Drive(int slot) { return drives[static_cast<size_t>(slot - 1)]; }
    const ControllerDrive& Drive(int slot) const { return drives[static_cast<size_t>(slot - 1)]; }
};

// The Calibration index of a slot whose entry is nearest to a reported
// position. The slot's scale is taken unwrapped (a North-centred table runs
// on past 360 instead of restarting at 0), and a reported position outside
// it is tried one turn up or down before it is taken as it is.
uint8_t IndexForHeading(const RotorSlot& slot, double degrees);

// A controller reading at or within this many degrees of the target sent
// counts as arrived.
constexpr double kArrivalToleranceDeg = 1.0;
// A turn also ends when the reading lies within MinimumDelta of the target
// and has not moved for this many control ticks (about 2 s): the controller
// has stopped short of the exact target within its own dead band.
constexpr uint32_t kSettleTicks = 18;

}  // namespace zrk
