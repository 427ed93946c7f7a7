// SPDX-License-Identifier: GPL-3.0-or-later
// Rotator controllers reached through Hamlib: one worker thread per
// controller makes every Hamlib call (open, position query, move, stop), so
// that a controller answering slowly, or not at all, never holds up the
// window or the control tick. The tick sees each controller axis as a
// ControllerLink.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/ControllerDrive.h"

namespace zrk {

// How to reach one controller (the Hamlib keys of a rotor slot).
struct HamlibSettings {
    int32_t model = 0;   // Hamlib's rotator model number
    std::string device;  // serial device path, or host:port for the network model
    int32_t speed = 0;   // serial speed, 0 for the model's default
    std::string conf;    // further name=value pairs, comma separated
    bool operator==(const HamlibSettings&) const = default;
};

enum class ControllerAxis { Azimuth = 0, Elevation = 1 };

// One of the rotator models Hamlib knows.
struct HamlibModel {
    int32_t number = 0;
    std::string manufacturer;
    std::string name;
    bool elevationOnly = false;  // the model turns an elevation axis only
};

// Every rotator model of the installed Hamlib, by number.
std::vector<HamlibModel> HamlibModels();
// The model of that number, when Hamlib knows it.
std::optional<HamlibModel> FindHamlibModel(int32_t number);

// Splits HamlibConf into name=value pairs; false, with the offending item in
// bad, when an item has no name or no equals sign.
bool ParseHamlibConf(const std::string& conf, std::vector<std::pair<std::string, std::string>>& pairs,
                     std::string& bad);

class HamlibController {
public:
    // Timing of the worker; tests shorten it.
    struct Timing {
        int pollMs = 150;   // between two position queries
        int retryMs = 1000; // between two attempts to reach a controller that does not answer
        // How long a stop at the end is retried before it counts as
        // undelivered.
        int stopDeadlineMs = 3000;
        // A controller whose last answer is this old shows no heading.
        int silentMs = 3000;
    };

    explicit HamlibController(HamlibSettings settings, Timing timing);
    explicit HamlibController(HamlibSettings settings) : HamlibController(std::move(settings), Timing{}) {}
    // Retries a pending stop, to a controller that has answered in this
    // run, until it is delivered or stopDeadlineMs have passed (then says so
    // on stderr), and closes the controller.
    ~HamlibController();
    HamlibController(const HamlibController&) = delete;
    HamlibController& operator=(const HamlibController&) = delete;

    ControllerLink& Axis(ControllerAxis axis) { return axes_[static_cast<size_t>(axis)]; }
    const HamlibSettings& Settings() const { return settings_; }
    // Hands a stop of the whole controller over; no axis turns on after it.
    void StopNow();
    // Waits until the stops handed over so far have been delivered, or the
    // deadline; true also for a controller that never answered in this run
    // (it has been sent nothing).
    bool WaitForStop(std::chrono::steady_clock::time_point deadline);
    // The device as the operator names it.
    std::string DeviceName() const;

private:
    class AxisLink final : public ControllerLink {
    public:
        AxisLink(HamlibController& owner, int axis) : owner_(owner), axis_(axis) {}
        void MoveTo(double degrees) override;
        void Stop() override;
        void TurnEnded() override;
        ControllerReading Reading() const override;
        std::string Problem() const override;

    private:
        HamlibController& owner_;
        int axis_;
    };

    void Run();
    // Quitting with a stop not yet delivered to a controller that answered,
    // and time left to deliver it.
    bool RetryingStop() const;
    // Before the next attempt: retryMs, or while quitting at most until
    // the deadline.
    void PauseBeforeRetry(std::unique_lock<std::mutex>& lock);
    // Waits until the time has passed, a command arrives or the worker is to end.
    void Wait(std::unique_lock<std::mutex>& lock, int ms);

    const HamlibSettings settings_;
    const Timing timing_;
    std::array<AxisLink, 2> axes_{AxisLink(*this, 0), AxisLink(*this, 1)};

    // Shared between the worker and the callers; held only to copy.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::array<std::optional<double>, 2> target_{};  // axis turning to this position
    bool moveDue_ = false;
    bool stopDue_ = false;
    bool answering_ = false;
    std::array<double, 2> position_{};
    std::array<uint32_t, 2> refused_{};
    std::string problem_ = "Not yet connected";
    bool answeredOnce_ = false;
    std::chrono::steady_clock::time_point lastAnswer_{};
    std::chrono::steady_clock::time_point quitDeadline_{};
    // Stops asked for by StopNow and stops known delivered, by number.
    uint32_t stopsAsked_ = 0;
    uint32_t stopsDelivered_ = 0;
    std::condition_variable stopDelivered_;

    std::thread worker_;
};

// A slot to be driven through a controller: an enabled slot whose Drive is
// Hamlib, with its Hamlib keys.
struct ControllerSlot {
    int slot = 0;
    int16_t rotationRange = 360;
    HamlibSettings settings;
};

// The controllers of the slots: one per HamlibDevice. A slot with
// RotationRange 90 on the device of another slot (its azimuth slot) is that
// controller's elevation axis, and so is a lone slot on a model that turns
// elevation only; the controller is set up from the azimuth slot's keys. A
// further slot on a device that already has both axes gets no controller.
class HamlibControllers {
public:
    explicit HamlibControllers(HamlibController::Timing timing = {}) : timing_(timing) {}
    // Controllers going away are shut down in the background; this waits for them.
    ~HamlibControllers();
    HamlibControllers(const HamlibControllers&) = delete;
    HamlibControllers& operator=(const HamlibControllers&) = delete;

    // Matches the controllers to the slots wanted (in slot order): keeps
    // those whose settings are unchanged, starts new ones, and retires the
    // rest without waiting for them (each is sent a stop first).
    void Configure(const std::vector<ControllerSlot>& wanted);
    // The controller axis that drives the slot; none when no controller does.
    ControllerLink* LinkFor(int slot) const { return links_[static_cast<size_t>(slot - 1)]; }
    // The slot that is the elevation axis of the controller whose azimuth
    // axis drives `slot`; 0 for none.
    int ElevationSlotFor(int slot) const { return elevationOf_[static_cast<size_t>(slot - 1)]; }
    size_t Count() const { return controllers_.size(); }
    // Stops every controller and waits, up to stopDeadlineMs, for the stops
    // to be delivered; gives the devices whose stop was not.
    std::vector<std::string> StopAll();

private:
    HamlibController::Timing timing_;
    std::vector<std::unique_ptr<HamlibController>> controllers_;
    std::array<ControllerLink*, kSlotCount> links_{};
    std::array<int, kSlotCount> elevationOf_{};
    std::vector<std::thread> retiring_;
};

}  // namespace zrk
