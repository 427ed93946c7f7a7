// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SimulatedCard.h"

#include <algorithm>
#include <cmath>

namespace zrk {

uint8_t SimulatedRotator::ReadingAt(double atDeg) const {
    const double fraction = travelDeg > 0 ? std::clamp(atDeg / travelDeg, 0.0, 1.0) : 0.0;
    const double bowed = fraction + 4.0 * (bowPercent / 100.0) * fraction * (1.0 - fraction);
    const double reading = lowStopReading + (highStopReading - lowStopReading) * bowed;
    return static_cast<uint8_t>(std::clamp(std::lround(reading), 0L, 255L));
}

SimulatedCard::SimulatedCard(uint16_t inputPort, uint16_t outputPort, uint16_t initPort)
    : inputPort_(inputPort), outputPort_(outputPort) {
    (void)initPort;  // init bytes configure nothing on the simulated logic
    SetClock([] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    });
}

void SimulatedCard::SetClock(Clock clock) {
    clock_ = std::move(clock);
    // Without this the first step would span the difference between two unrelated clocks.
    lastTime_ = clock_();
}

void SimulatedCard::Advance() {
    const double now = clock_();
    // A clock that steps back counts as no time passed.
    const double elapsed = std::max(0.0, now - lastTime_);
    lastTime_ = now;
    for (auto& r : rotators_) {
        if (!r.brakeReleased || r.left == r.right) continue;
        double direction = r.right ? 1.0 : -1.0;
        if (r.reversedWiring) direction = -direction;
        r.positionDeg = std::clamp(r.positionDeg + direction * r.speedDegPerSec * elapsed, 0.0, r.travelDeg);
    }
}

void SimulatedCard::Record(PortAccessRecord::Kind kind, uint16_t address, uint8_t value) {
    // At the limit new entries are dropped and the oldest stay.
    if (log_.size() < logLimit_) log_.push_back({kind, address, value});
}

uint8_t SimulatedCard::ReadByte(uint16_t address, int servedSlot) {
    Advance();
    // Other ports and slots outside 1 to 4 read 0xFF, whatever the input polarity.
    uint8_t value = 0xFF;
    if (address == inputPort_ && servedSlot >= 1 && servedSlot <= 4) {
        value = Rotator(servedSlot).Reading();
        if (invertInput_) value = static_cast<uint8_t>(~value);
    }
    Record(PortAccessRecord::Read, address, value);
    return value;
}

void SimulatedCard::WriteByte(uint16_t address, uint8_t value) {
    Advance();
    Record(PortAccessRecord::Write, address, value);
    if (address != outputPort_) return;  // init bytes configure nothing here
    const uint8_t lines = invertOutput_ ? static_cast<uint8_t>(~value) : value;
    // Without inversion, 0x25 has 2 in bits 4 and 5, so slot 3: brake released, left off, right
    // on. With inverted output, 0xDA means the same.
    const int slot = ((lines >> 4) & 3) + 1;
    SimulatedRotator& r = Rotator(slot);
    // Compared before latching, so that a repeated byte does not call the observer.
    const bool changed = r.brakeReleased != bool(lines & 1) || r.left != bool(lines & 2) || r.right != bool(lines & 4);
    r.brakeReleased = lines & 1;
    r.left = lines & 2;
    r.right = lines & 4;
    if (changed && observer_) observer_(slot, r);
}

}  // namespace zrk
