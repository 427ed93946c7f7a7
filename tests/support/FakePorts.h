// SPDX-License-Identifier: GPL-3.0-or-later
// A port backend for tests: answers reads with a value the test sets and
// records every access in order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PortIo.h"

namespace zrk::test {

struct PortEvent {
    bool write;
    uint16_t address;
    uint8_t value;
    int slot;  // served slot handed to a read, 0 for writes
    bool operator==(const PortEvent&) const = default;
};

class FakePorts : public PortIo {
public:
    uint8_t input = 0;
    std::vector<PortEvent> events;

    uint8_t ReadByte(uint16_t address, int servedSlot) override {
        events.push_back({false, address, input, servedSlot});
        return input;
    }
    void WriteByte(uint16_t address, uint8_t value) override { events.push_back({true, address, value, 0}); }

    std::vector<uint8_t> WrittenTo(uint16_t address) const {
        std::vector<uint8_t> out;
        for (const auto& e : events)
            if (e.write && e.address == address) out.push_back(e.value);
        return out;
    }
};

}  // namespace zrk::test
