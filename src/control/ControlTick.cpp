#include <cmath>
#include <cstdlib>

#include "control/RotorControl.h"
#include "io/ControllerLink.h"
#include "io/ParallelPortLink.h"
#include "io/PcioText.h"
#include "platform/PortIo.h"

namespace zrk {
namespace {

constexpr uint8_t kBrakeLine = 1;
constexpr uint8_t kLeftLine = 2;
constexpr uint8_t kRightLine = 4;

// SmoothInput = (RawInput + SmoothInput * Smooth) / (Smooth + 1), rounded to
// nearest with halves to even, kept in 8 bits. A Smooth of -1 (only from an
// edited file) would divide by zero; the reading is then taken unsmoothed.
uint8_t Smoothed(uint8_t raw, uint8_t previous, int16_t smooth) {
    const int32_t divisor = int32_t{smooth} + 1;
    if (divisor == 0) return raw;
    const double mean = (double(raw) + double(previous) * smooth) / divisor;
    return static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(mean)));
}

// Switches the lines of one slot: the port-mode lines in OutState, the PCIO
// masks in PcioOut.
struct Lines {
    RotorTable& t;
    RotorSlot& s;
    void On(uint8_t portLine, uint8_t pcioMask) {
        if (t.UsePCIO) t.PcioOut |= pcioMask;
        else s.OutState |= portLine;
    }
    void Off(uint8_t portLine, uint8_t pcioMask) {
        if (t.UsePCIO) t.PcioOut &= static_cast<uint8_t>(~pcioMask);
        else s.OutState &= static_cast<uint8_t>(~portLine);
    }
};

void Serve(RotorTable& t, PortIo& ports, int slot) {
    RotorSlot& s = t.Slot(slot);
    Lines lines{t, s};

    if (s.TurnTimer <= 1 && (s.TurnLeft || s.TurnRight)) s.StopRequest = true;

    uint8_t reading;
    if (t.UsePCIO) {
        // The rack delivers readings for slots 1 and 2 only; a slot 3 or 4
        // (PCIO switched on without a restart) keeps its last reading.
        reading = slot <= 2 ? static_cast<uint8_t>(t.PcioInput[static_cast<size_t>(slot - 1)])
                            : static_cast<uint8_t>(s.RawInput ^ t.MaskXORInput);
    } else {
        reading = ReadInputPort(t, ports, slot);
    }
    s.RawInput = reading ^ t.MaskXORInput;
    s.SmoothInput = Smoothed(s.RawInput, s.SmoothInput, s.Smooth);

    if (s.BrakeTimer == 0 && s.ReleaseRequest && !s.BrakeReleased) {
        lines.On(kBrakeLine, s.BitReleaseBreak);
        s.BrakeTimer = s.BreakTime;
        s.ReleaseRequest = false;
        s.BrakeReleased = true;
        s.BrakeEngaged = false;
    }
    if (s.BrakeTimer == 0 && s.EngageRequest && !s.BrakeEngaged) {
        lines.Off(kBrakeLine, s.BitReleaseBreak);
        s.BrakeTimer = s.BreakTime;
        s.EngageRequest = false;
        s.BrakeEngaged = true;
        s.BrakeReleased = false;
    }
    if (s.BrakeTimer == 0 && s.TurnLeft && s.BrakeReleased) {
        lines.On(kLeftLine, s.Bitcw);
        lines.Off(kRightLine, s.Bitccw);
    }
    if (s.BrakeTimer == 0 && s.TurnRight && s.BrakeReleased) {
        lines.On(kRightLine, s.Bitccw);
        lines.Off(kLeftLine, s.Bitcw);
    }

    const bool up = (s.SmoothInput >= s.TargetIndex) != s.ReverseControl;
    if ((s.TurnRight && up) || (s.TurnLeft && !up)) s.StopRequest = true;

    if (s.StopRequest && (s.TurnLeft || s.TurnRight)) {
        lines.Off(kLeftLine | kRightLine, static_cast<uint8_t>(s.Bitcw | s.Bitccw));
        s.BrakeTimer = s.BreakTime;
        s.EngageRequest = true;
        s.BrakeEngaged = false;
        s.ReleaseRequest = false;
        s.TurnLeft = false;
        s.TurnRight = false;
        s.TurnTimer = 0;
    }
    s.StopRequest = false;

    if (s.Lock && s.OutState != 0) {
        s.OutState = 0;
        s.BrakeTimer = 0;
        s.BrakeEngaged = true;
        s.EngageRequest = false;
        s.ReleaseRequest = false;
        s.BrakeReleased = false;
        s.TurnLeft = false;
        s.TurnRight = false;
        s.StopRequest = false;
        s.TurnTimer = 0;
    }

    const uint8_t byte = static_cast<uint8_t>((s.OutState & 7) | ((slot - 1) << 4) | 128);
    s.PortByte = byte ^ t.MaskXOROutput;

    if (t.UsePCIO) {
        t.PcioOut = static_cast<uint8_t>((t.PcioOut & 252) | slot);
        s.PortByte = t.PcioOut;
        t.PcioSendText = BuildPcioCommandText(t.pcioPort, t.PcioOut);
    } else {
        // Writes the byte, and with Again the byte, the init bytes and the byte.
        WriteOutputPort(t, ports, s.PortByte);
    }
}

// A requested azimuth at most this far from its nearest Calibration entry
// lies on the slot's scale (the table's steps are 1.4 degrees on 360).
constexpr int kScaleStepDeg = 2;

// A slot driven through a rotator controller: the reading is the
// controller's latest reported position, a move hands the target over, a
// stop or time-out hands over a stop. The controller sequences its own
// brake and motor, so the slot's brake flags stay at rest and BreakTime has
// no effect. The ports are not touched.
void ServeController(RotorTable& t, PortIo& ports, int slot, ControllerDrive* drive, uint32_t tick) {
    RotorSlot& s = t.Slot(slot);
    ControllerLink* link = drive ? drive->link : nullptr;
    const ControllerReading reading = link ? link->Reading() : ControllerReading{};
    const bool turning = s.TurnLeft || s.TurnRight;

    if (s.TurnTimer <= 1 && turning) s.StopRequest = true;
    // A controller that does not answer cannot carry a turn: the turn ends.
    if (!reading.answering && turning) s.StopRequest = true;
    if (s.Lock && turning) s.StopRequest = true;

    if (reading.answering) {
        s.RawInput = IndexForHeading(s, reading.degrees);
        s.SmoothInput = s.RawInput;
        if (reading.degrees != drive->lastDegrees) {
            drive->lastDegrees = reading.degrees;
            drive->lastChangeTick = tick;
        }
    }

    auto entry = [&s](int index) {
        return s.Calibration[static_cast<size_t>(index < 0 ? 0 : (index > 255 ? 255 : index))];
    };
    // A new move, or a running turn whose target moved (a short move while
    // turning leaves its target near the present heading).
    const bool newMove = s.ReleaseRequest;
    s.ReleaseRequest = false;
    if (turning && !s.StopRequest && link && (newMove || s.TargetIndex != drive->sentIndex)) {
        drive->sentIndex = s.TargetIndex;
        drive->sentDegrees = entry(s.TargetIndex);
        // The controller takes the requested azimuth itself where it lies
        // on the slot's scale, which is finer than the table's steps.
        if (newMove && std::abs(s.MoveAzimuth - entry(s.TargetIndex)) <= kScaleStepDeg)
            drive->sentDegrees = s.MoveAzimuth;
        drive->lastChangeTick = tick;
        if (newMove) drive->refusalsSeen = reading.refusedMoves;
        link->MoveTo(drive->sentDegrees);
    }

    auto endTurn = [&s] {
        s.TurnLeft = false;
        s.TurnRight = false;
        s.TurnTimer = 0;
    };
    if (turning && !s.StopRequest && reading.answering) {
        const double off = std::fabs(reading.degrees - drive->sentDegrees);
        const bool arrived = off <= kArrivalToleranceDeg;
        const bool settled = off <= s.MinimumDelta && tick - drive->lastChangeTick >= kSettleTicks;
        const bool refused = reading.refusedMoves != drive->refusalsSeen;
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

    // A slot switched from the card to a controller while its card lines
    // were on: switch them off on the card once, so that no motor is left
    // running there.
    const bool cardLinesOn = s.OutState != 0;
    s.BrakeTimer = 0;
    s.EngageRequest = false;
    s.BrakeReleased = false;
    s.BrakeEngaged = true;
    s.OutState = 0;
    s.PortByte = static_cast<uint8_t>((((slot - 1) << 4) | 128) ^ t.MaskXOROutput);
    if (cardLinesOn && !t.UsePCIO) WriteOutputPort(t, ports, s.PortByte);
}

}  // namespace

void ControlTick(RotorTable& t, PortIo& ports, SlotControllers* controllers) {
    for (auto& s : t.rotors) {
        if (s.BrakeTimer > 0) --s.BrakeTimer;
        if (s.TurnTimer > 0) --s.TurnTimer;
    }
    const uint32_t tick = controllers ? ++controllers->ticks : 0;
    int served = t.ServedRotor < 1 ? 1 : (t.ServedRotor > kSlotCount ? kSlotCount : t.ServedRotor);
    if (t.Slot(served).Enabled) {
        if (t.Slot(served).Drive == SlotDrive::Hamlib)
            ServeController(t, ports, served, controllers ? &controllers->Drive(served) : nullptr, tick);
        else
            Serve(t, ports, served);
    }

    do {
        ++served;
    } while (served <= kSlotCount && !t.Slot(served).Enabled);
    t.ServedRotor = static_cast<int16_t>(served > kSlotCount ? 1 : served);
}

void ResetRotorState(RotorTable& table, PortIo& ports) {
    for (auto& s : table.rotors) {
        s.SmoothInput = 0;
        s.OutState = 0;
        s.BrakeTimer = 0;
        s.TurnTimer = 0;
        s.TurnLeft = false;
        s.TurnRight = false;
    }
    table.portsInUse = {table.InputPort, table.OutputPort, table.InitPort};
    SendStartupInitBytes(table, ports);
}

}  // namespace zrk
