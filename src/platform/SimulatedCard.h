// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated parallel card with up to four simulated rotators, for demos,
// training and tests. It behaves like the rotator control logic behind the
// real card: each output byte is latched for the slot in its bits 4 and 5; a
// rotator turns while its brake is released and exactly one motor line is on,
// stops at its mechanical ends, and answers the input read of its slot with a
// reading proportional to its position (0 at the counter-clockwise stop, 255
// at the clockwise one, unless its pot is set up otherwise). Motion follows
// elapsed time on a clock that tests can drive by hand. Every port access is
// recorded.
//
// As a test bench for calibration the pot of a simulated rotator can be
// other than ideal: its readings at the two stops need not be the ends of
// the scale, and it can be bowed, its reading straying from the straight line
// between the stops, most at mid-travel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/PortIo.h"

namespace zrk {

// The largest bow of a simulated pot, in percent: beyond it the reading
// would fall again near one stop.
inline constexpr int kMaxBowPercent = 25;

struct SimulatedRotator {
    double travelDeg = 360.0;         // whole scale from stop to stop
    double speedDegPerSec = 6.0;
    double positionDeg = 180.0;       // 0 at the counter-clockwise stop
    bool reversedWiring = false;      // TurnRight drives towards lower readings
    // The readings at the counter-clockwise and the clockwise stop.
    double lowStopReading = 0.0;
    double highStopReading = 255.0;
    // How far the reading at mid-travel strays from the straight line between
    // the stops, in percent of the readings between them: the stray grows as
    // a parabola over the travel, from none at the stops; a negative bow
    // strays the other way. Within kMaxBowPercent the reading still rises
    // all the way.
    double bowPercent = 0.0;
    // Lines latched from the last output byte for this slot.
    bool brakeReleased = false;
    bool left = false;
    bool right = false;

    // The reading at a position, and at the rotator's own.
    uint8_t ReadingAt(double positionDeg) const;
    uint8_t Reading() const { return ReadingAt(positionDeg); }
};

struct PortAccessRecord {
    enum Kind { Read, Write } kind;
    uint16_t address;
    uint8_t value;
};

class SimulatedCard final : public PortIo {
public:
    using Clock = std::function<double()>;  // seconds

    SimulatedCard(uint16_t inputPort, uint16_t outputPort, uint16_t initPort);

    uint8_t ReadByte(uint16_t address, int servedSlot) override;
    void WriteByte(uint16_t address, uint8_t value) override;

    // Polarity of the control logic, matching the masks the program uses.
    void SetInverted(bool input, bool output) {
        invertInput_ = input;
        invertOutput_ = output;
    }
    // Replaces the wall clock (tests step it by hand).
    void SetClock(Clock clock);

    SimulatedRotator& Rotator(int slot) { return rotators_[static_cast<size_t>(slot - 1)]; }
    const std::vector<PortAccessRecord>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Keeps the record from growing without end in a long run.
    void SetLogLimit(size_t limit) { logLimit_ = limit; }
    // Called whenever the lines latched for a slot change.
    using LineObserver = std::function<void(int slot, const SimulatedRotator&)>;
    void SetLineObserver(LineObserver observer) { observer_ = std::move(observer); }

private:
    void Advance();
    void Record(PortAccessRecord::Kind kind, uint16_t address, uint8_t value);

    uint16_t inputPort_, outputPort_;
    bool invertInput_ = false;
    bool invertOutput_ = false;
    Clock clock_;
    double lastTime_ = 0.0;
    std::array<SimulatedRotator, 4> rotators_{};
    std::vector<PortAccessRecord> log_;
    size_t logLimit_ = 100000;
    LineObserver observer_;
};

}  // namespace zrk
