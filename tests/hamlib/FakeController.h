// SPDX-License-Identifier: GPL-3.0-or-later
// A controller axis for tests of the control tick: records what it was sent
// and reports what the test sets.
#pragma once

#include <string>
#include <vector>

#include "control/ControllerDrive.h"

namespace zrk::test {

class FakeController final : public ControllerLink {
public:
    struct Sent {
        enum Kind { Move, Stop, TurnEnded } kind;
        double degrees;
        bool operator==(const Sent&) const = default;
    };
    ControllerReading reading{true, 0.0, 0, false};
    std::string problem;
    std::vector<Sent> sent;

    void MoveTo(double degrees) override { sent.push_back({Sent::Move, degrees}); }
    void Stop() override { sent.push_back({Sent::Stop, 0.0}); }
    void TurnEnded() override { sent.push_back({Sent::TurnEnded, 0.0}); }
    ControllerReading Reading() const override { return reading; }
    std::string Problem() const override { return problem; }
};

}  // namespace zrk::test
