// SPDX-License-Identifier: GPL-3.0-or-later
// A rotor table whose slots are driven through real Hamlib controllers,
// with the control tick run by hand in real time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/RotorControl.h"
#include "hamlib/HamlibTestSupport.h"
#include "io/HamlibController.h"
#include "io/ProgramDrives.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk::test {

class ControllerRig : public ::testing::Test {
protected:
    // Short poll and retry times keep the tests quick.
    static constexpr HamlibController::Timing kTiming{50, 200};

    void UseController(int slot, int32_t model, const std::string& device, int16_t range = 360) {
        EnableWithFileDefaults(t, slot, "Ctl");
        RotorSlot& s = t.Slot(slot);
        s.Drive = DriveKind::Hamlib;
        s.HamlibModel = model;
        s.HamlibDevice = device;
        s.RotationRange = range;
    }
    void Start() {
        BuildCalibration(t);
        drives.Configure(t);
    }
    void Tick() { ControlTick(t, drives); }
    // Ticks every 25 ms until done holds.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs) {
        return WaitUntil(done, timeoutMs, [this] { Tick(); }, 25);
    }
    int16_t Command(int slot, uint8_t code, int16_t value) {
        int16_t r = 0;
        uint16_t o = 0, i = 0;
        RotorCommand(t, static_cast<uint8_t>(slot), code, static_cast<uint16_t>(value), r, o, i);
        return r;
    }
    int16_t Move(int slot, int16_t value) { return Command(slot, kMove, value); }
    int16_t Heading(int slot) { return Command(slot, kQuery, 0); }
    ControllerReading Reading(int slot) { return controllers.LinkFor(slot)->Reading(); }
    bool Answering(int slot) { return Reading(slot).answering; }
    bool Turning(int slot) const { return t.Slot(slot).TurnLeft || t.Slot(slot).TurnRight; }

    RotorTable t;
    FakePorts ports;
    HamlibControllers controllers{kTiming};
    ProgramDrives drives{t, ports, &controllers};
};

}  // namespace zrk::test
