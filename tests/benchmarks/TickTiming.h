// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks of the running window share: the time of every input
// read of the card (each tick reads once per enabled slot served);
// percentiles from BenchmarkLoop.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchmarkLoop.h"
#include "platform/PortIo.h"

namespace zrk::bench {

using Clock = std::chrono::steady_clock;

class TimedPorts final : public PortIo {
public:
    explicit TimedPorts(PortIo& inner) : inner_(inner) {}
    uint8_t ReadByte(uint16_t address, int slot) override {
        reads.push_back(Clock::now());
        return inner_.ReadByte(address, slot);
    }
    void WriteByte(uint16_t address, uint8_t value) override { inner_.WriteByte(address, value); }
    std::vector<Clock::time_point> reads;

private:
    PortIo& inner_;
};

}  // namespace zrk::bench
