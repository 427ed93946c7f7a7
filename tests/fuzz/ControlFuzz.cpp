// SPDX-License-Identifier: GPL-3.0-or-later
// The control logic under random commands, readings, jams and stand-stills
// of the program between ticks, on the simulated card. After every tick:
// no slot has both motor lines on; no motor line is on longer after the
// last accepted move to its slot than BreakTime + MaxTurnTime ticks (and
// the round robin's wait); none is on with a reading that has stood still
// for longer than StallTime allows (counted from when a motor line last came
// on, and from the end of a stand-still, which hides when the reading
// stopped); none a round after a close
// request. At the end every slot's close stop leaves every motor line off.
//
// Input: 4 bytes per slot (configuration), then 2 bytes per step.
#include <algorithm>
#include <array>

#include "CardRig.h"
#include "FuzzSupport.h"
#include "control/RotorControl.h"

using zrk::fuzz::Require;

namespace {

constexpr int kSlots = zrk::kSlotCount;
// A slot waits at most this many ticks for its turn in the round robin.
constexpr long kRound = kSlots;

struct Watch {
    long lastMove = 0;        // clock ticks at the last accepted move
    long motorSince = -1;     // clock ticks since a motor line came on, -1 off
    bool left = false, right = false;  // the motor lines at the last check
    long readingSince = 0;    // clock ticks at the last change of the reading
    uint8_t reading = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 * kSlots) return 0;
    zrk::RotorTable table;
    for (int n = 1; n <= kSlots; ++n) {
        const uint8_t* c = data + 4 * (n - 1);
        zrk::RotorSlot& s = table.Slot(n);
        s.Name = "Rotor" + std::to_string(n);
        s.Enabled = (c[0] & 1) != 0 || n == 1;
        s.ReverseControl = (c[0] & 2) != 0;
        s.Smooth = static_cast<int16_t>((c[0] >> 2) % 6);
        s.MinimumDelta = static_cast<int16_t>(c[0] >> 5);
        s.BreakTime = static_cast<int16_t>(c[1] % 16);
        s.ReverseDelay = static_cast<int16_t>(c[1] >> 5);
        s.MaxTurnTime = static_cast<int16_t>(c[2]);
        s.StallTime = static_cast<int16_t>(c[3] % 64);
        s.RotationRange = 360;
    }
    table.MaskXORInput = (data[0] & 0x80) ? 255 : 0;
    table.MaskXOROutput = (data[1] & 0x10) ? 255 : 0;
    zrk::BuildCalibration(table);
    zrk::fuzz::CardRig rig(table);
    zrk::SimulatedCard& card = rig.Card();

    std::array<Watch, kSlots> watch{};
    long clock = 0;
    long standStillEnd = 0;  // clock ticks at the end of the last stand-still
    int ticksSinceClose = -1;  // ticks run since the close request, -1 for none
    auto check = [&] {
        for (int n = 1; n <= kSlots; ++n) {
            const zrk::RotorSlot& s = table.Slot(n);
            const zrk::SimulatedRotator& r = card.Rotator(n);
            Watch& w = watch[static_cast<size_t>(n - 1)];
            if (r.Reading() != w.reading) {
                w.reading = r.Reading();
                w.readingSince = clock;
            }
            const bool motor = r.left || r.right;
            // A line that comes on starts the stall watch over: the motor
            // starts, or reverses at once.
            const bool lineCameOn = (r.left && !w.left) || (r.right && !w.right);
            w.left = r.left;
            w.right = r.right;
            if (!motor) {
                w.motorSince = -1;
                continue;
            }
            if (w.motorSince < 0 || lineCameOn) w.motorSince = clock;
            Require(!(r.left && r.right), "never both motor lines at once");
            // The stops go out at each slot's next served tick.
            Require(ticksSinceClose < kRound, "no motor on a round after the close request");
            Require(s.Enabled, "no motor line of a disabled slot");
            Require(clock - w.lastMove <= s.BreakTime + s.MaxTurnTime + kRound,
                    "no motor on longer than BreakTime + MaxTurnTime after the last accepted move");
            if (s.StallTime > 0) {
                // A reading that moved while the program stood still shows
                // as moved at the slot's first served tick after it: the
                // watch starts over there.
                const long still = clock - std::max({w.readingSince, w.motorSince, standStillEnd});
                Require(still <= s.StallTime + 2 * kRound, "no motor on with a reading still beyond StallTime");
            }
        }
    };
    auto tick = [&](int periods) {
        clock += periods;
        if (ticksSinceClose >= 0) ++ticksSinceClose;
        if (periods > 1) standStillEnd = clock;
        rig.Tick(periods);
        check();
    };

    int16_t result = 0;
    uint16_t outByte = 0, inByte = 0;
    for (size_t i = 4 * kSlots; i + 1 < size; i += 2) {
        const uint8_t op = data[i] & 7;
        const int slot = ((data[i] >> 3) & 3) + 1;
        const uint8_t arg = data[i + 1];
        Watch& w = watch[static_cast<size_t>(slot - 1)];
        auto move = [&](uint16_t value) {
            result = 0;
            zrk::RotorCommand(table, static_cast<uint8_t>(slot), zrk::kMove, value, result, outByte, inByte);
            if (result != -1 && value != zrk::kMoveStop) w.lastMove = clock;
        };
        switch (op) {
        case 0:
            move(static_cast<uint16_t>(arg * 360 / 255));
            break;
        case 1:
            move(arg & 1 ? zrk::kMoveCwEnd : zrk::kMoveCcwEnd);
            break;
        case 2:
            move(zrk::kMoveStop);
            break;
        case 3:
            for (int k = 0; k <= arg % 16; ++k) tick(1);
            break;
        case 4:
            // The program stood still: the clock went on, no tick ran.
            tick(2 + arg * 4);
            break;
        case 5:
            // Jammed, or free again.
            card.Rotator(slot).speedDegPerSec = arg & 1 ? 0.0 : 1.0 + arg % 12;
            break;
        case 6:
            // Turned by hand, or the reading jumps.
            card.Rotator(slot).positionDeg = arg * 360.0 / 255;
            break;
        default:
            if (arg % 4 == 2 && !table.Closing) {
                // A close request: every slot gets the stop, further moves
                // are refused.
                table.Closing = true;
                ticksSinceClose = 0;
                for (int n = 1; n <= kSlots; ++n)
                    zrk::RotorCommand(table, static_cast<uint8_t>(n), zrk::kMove, zrk::kMoveStop, result, outByte,
                                      inByte);
            } else {
                zrk::RotorCommand(table, static_cast<uint8_t>(slot), arg & 1 ? zrk::kLock : zrk::kRecomputeLimits,
                                  0, result, outByte, inByte);
            }
            break;
        }
    }
    for (int k = 0; k < 3 * kSlots; ++k) tick(1);
    table.Closing = true;
    rig.StopAllAndCheck();
    return 0;
}
