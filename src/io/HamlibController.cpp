// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/HamlibController.h"

#include <hamlib/rotator.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <map>

#include "platform/Text.h"

namespace zrk {
namespace {

// Hamlib's global set-up, once per process: its own log output off, every
// backend registered (so that the model list is complete). rot_init and
// rot_cleanup touch that global state too and are taken one at a time.
std::mutex& HamlibGlobal() {
    // A function-local static is set up on first use, even when several threads arrive at once.
    // The code here takes this mutex only while no controller's mutex_ is held, so the two locks
    // cannot block each other.
    static std::mutex mutex;
    return mutex;
}

// Called before the first use of the model list and before a worker thread starts, so rot_init
// finds the backends registered.
void InitHamlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        rig_set_debug(RIG_DEBUG_NONE);
        rot_load_all_backends();
    });
}

// Hamlib returns its error codes negated, so the sign is dropped for the comparison. The fallback
// text shows the code as it was passed in.
std::string ErrorText(int code) {
    switch (code < 0 ? -code : code) {
    case RIG_EINVAL: return "invalid value";
    case RIG_ECONF: return "invalid configuration";
    case RIG_ENOMEM: return "out of memory";
    case RIG_ENIMPL: return "not implemented";
    case RIG_ETIMEOUT: return "no answer (timed out)";
    case RIG_EIO: return "input/output error";
    case RIG_EPROTO: return "protocol error";
    case RIG_ERJCTED: return "command rejected";
    case RIG_ENAVAIL: return "not available";
    case RIG_BUSERROR: return "bus error";
    case RIG_BUSBUSY: return "bus busy";
    case RIG_EDOM: return "value out of range";
    case RIG_EPOWER: return "controller not powered on";
    default: return "error " + std::to_string(code);
    }
}

// Callback for rot_list_foreach; data is the vector HamlibModels passes in. The texts in caps may
// be null, which a std::string must not be built from.
int CollectModel(const struct rot_caps* caps, rig_ptr_t data) {
    auto* out = static_cast<std::vector<HamlibModel>*>(data);
    HamlibModel m;
    m.number = caps->rot_model;
    m.manufacturer = caps->mfg_name ? caps->mfg_name : "";
    m.name = caps->model_name ? caps->model_name : "";
    m.elevationOnly = (caps->rot_type & ROT_TYPE_MASK) == ROT_TYPE_ELEVATION;
    out->push_back(std::move(m));
    return 1;  // go on
}

void Cleanup(ROT* rot) {
    std::lock_guard lock(HamlibGlobal());
    rot_cleanup(rot);
}

// Creates, configures and opens the controller; null with the reason in problem.
ROT* OpenController(const HamlibSettings& s, std::string& problem) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string bad;
    // Parsed before rot_init, so a malformed item returns without a handle to release.
    if (!ParseHamlibConf(s.conf, pairs, bad)) {
        problem = "HamlibConf item \"" + bad + "\" is not name=value";
        return nullptr;
    }
    ROT* rot = nullptr;
    {
        std::lock_guard lock(HamlibGlobal());
        rot = rot_init(s.model);
    }
    if (!rot) {
        problem = "Hamlib has no rotator model " + std::to_string(s.model);
        return nullptr;
    }
    // Sets one option by its Hamlib name and on failure leaves the reason in problem. Options have
    // to be in place before rot_open, which uses them to reach the device.
    auto set = [&](const std::string& name, const std::string& value) {
        const token_t token = rot_token_lookup(rot, name.c_str());
        if (token == RIG_CONF_END) {
            problem = "Hamlib setting \"" + name + "\" is unknown to this model";
            return false;
        }
        const int rc = rot_set_conf(rot, token, value.c_str());
        if (rc != RIG_OK) {
            problem = "Hamlib setting " + name + "=" + value + ": " + ErrorText(rc);
            return false;
        }
        return true;
    };
    bool ok = true;
    if (!s.device.empty()) ok = set("rot_pathname", s.device);
    if (ok && s.speed > 0) ok = set("serial_speed", std::to_string(s.speed));
    // The free pairs come after device and speed, so they have the last word: with a speed of 9600
    // and "serial_speed=4800" in the conf text, 4800 is set last. The first failing option ends
    // the loop, which keeps its message in problem.
    for (const auto& [name, value] : pairs) {
        if (!ok) break;
        ok = set(name, value);
    }
    if (ok) {
        const int rc = rot_open(rot);
        if (rc != RIG_OK) {
            problem = "Cannot open " + (s.device.empty() ? std::string("the controller") : s.device) + ": " +
                      ErrorText(rc);
            ok = false;
        }
    }
    // One exit for a refused option and a failed open: the handle exists but is not open, so it is
    // cleaned up without rot_close.
    if (!ok) {
        Cleanup(rot);
        return nullptr;
    }
    return rot;
}

}  // namespace

std::vector<HamlibModel> HamlibModels() {
    InitHamlib();
    std::vector<HamlibModel> models;
    {
        std::lock_guard lock(HamlibGlobal());
        rot_list_foreach(CollectModel, &models);
    }
    // Hamlib hands the models over in its own order; sorting gives callers a list by number.
    std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return models;
}

std::optional<HamlibModel> FindHamlibModel(int32_t number) {
    for (auto& m : HamlibModels())
        if (m.number == number) return m;
    return std::nullopt;
}

// Splits at commas, then at the first equals sign of each item: "a=1, ,b = x=y" gives a with "1"
// and b with "x=y". Empty items are skipped and an empty value is accepted, but an item without a
// name or equals sign ends the parse with that item in bad. The pairs found before it stay in the
// vector.
bool ParseHamlibConf(const std::string& conf, std::vector<std::pair<std::string, std::string>>& pairs,
                     std::string& bad) {
    pairs.clear();
    size_t start = 0;
    // The bound includes conf.size(), where substr still yields an empty view, so an empty text or
    // a trailing comma gives one empty item and then ends.
    while (start <= conf.size()) {
        size_t comma = conf.find(',', start);
        if (comma == std::string::npos) comma = conf.size();
        const std::string_view item = Trim(std::string_view(conf).substr(start, comma - start), kSpaceAndTab);
        start = comma + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        const std::string_view name =
            eq == std::string_view::npos ? std::string_view() : Trim(item.substr(0, eq), kSpaceAndTab);
        if (name.empty()) {
            bad = item;
            return false;
        }
        pairs.emplace_back(name, Trim(item.substr(eq + 1), kSpaceAndTab));
    }
    return true;
}

// Only records the target and wakes the worker, which makes the Hamlib call in Run. A second move
// before the worker gets to it replaces the first.
void HamlibController::AxisLink::MoveTo(double degrees) {
    {
        std::lock_guard lock(owner_.mutex_);
        owner_.target_[static_cast<size_t>(axis_)] = degrees;
        owner_.moveDue_ = true;
    }
    owner_.wake_.notify_one();
}

// Drops this axis's target only. The other axis keeps its own, and Run sends it again after the
// stop, since the stop halts both.
void HamlibController::AxisLink::Stop() {
    {
        std::lock_guard lock(owner_.mutex_);
        owner_.target_[static_cast<size_t>(axis_)].reset();
        owner_.stopDue_ = true;
    }
    owner_.wake_.notify_one();
}

// Sends nothing and wakes nobody. With the target gone, Run fills this axis with its last reading
// when the other one moves.
void HamlibController::AxisLink::TurnEnded() {
    std::lock_guard lock(owner_.mutex_);
    owner_.target_[static_cast<size_t>(axis_)].reset();
}

// Both due flags are shared by the two axes, so a command for one shows as pending on the other as
// well. The position stays at the last successful poll while the controller is silent.
ControllerReading HamlibController::AxisLink::Reading() const {
    std::lock_guard lock(owner_.mutex_);
    ControllerReading r;
    r.answering = owner_.answering_;
    r.degrees = owner_.position_[static_cast<size_t>(axis_)];
    r.refusedMoves = owner_.refused_[static_cast<size_t>(axis_)];
    r.commandPending = owner_.moveDue_ || owner_.stopDue_;
    return r;
}

// The worker does not hold mutex_ during a Hamlib call, so this can report while such a call
// hangs. Seconds are cut off, not rounded: 7900 ms reads as 7 s.
std::string HamlibController::AxisLink::Problem() const {
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.answering_) return owner_.problem_;
    // Answering at the last query, but the next one has hung since.
    const auto silent = std::chrono::steady_clock::now() - owner_.lastAnswer_;
    if (silent < std::chrono::milliseconds(owner_.timing_.silentMs)) return {};
    return "No answer from " + owner_.DeviceName() + " for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silent).count()) + " s";
}

// Needs no lock: settings_ is filled in the constructor and not changed by the code here.
std::string HamlibController::DeviceName() const {
    return settings_.device.empty() ? std::string("the controller") : settings_.device;
}

// Clears both targets, unlike the stop of a single axis, so that no move follows the stop. The
// raised count gives this stop a number that WaitForStop can wait for.
void HamlibController::StopNow() {
    {
        std::lock_guard lock(mutex_);
        target_ = {};
        moveDue_ = false;
        stopDue_ = true;
        ++stopsAsked_;
    }
    wake_.notify_one();
}

// Waits for the stops asked for up to this call; later ones do not prolong it. False means the
// deadline passed unconfirmed. A controller that has never answered counts as done, so an absent
// device does not hold up the caller.
bool HamlibController::WaitForStop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const uint32_t asked = stopsAsked_;
    return stopDelivered_.wait_until(lock, deadline, [&] { return !answeredOnce_ || stopsDelivered_ >= asked; });
}

// To be called with mutex_ held. True only while shutting down with a stop still owed to a
// controller that has answered before, and only until quitDeadline_.
bool HamlibController::RetryingStop() const {
    return quit_ && stopDue_ && answeredOnce_ && std::chrono::steady_clock::now() < quitDeadline_;
}

// In normal running only quit_ cuts the pause short, so a stream of moves cannot turn it into
// constant reopening. Once quit_ is set that condition would be true at once and the retries would
// spin, hence the plain wait, cut off at the deadline.
void HamlibController::PauseBeforeRetry(std::unique_lock<std::mutex>& lock) {
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.retryMs);
    if (quit_) wake_.wait_until(lock, std::min(next, quitDeadline_));
    else wake_.wait_until(lock, next, [this] { return quit_; });
}

HamlibController::HamlibController(HamlibSettings settings, Timing timing)
    : settings_(std::move(settings)), timing_(timing) {
    // Has to precede the thread, whose first act is to open the controller.
    InitHamlib();
    worker_ = std::thread([this] { Run(); });
}

// The flag and its deadline are set under one lock because RetryingStop reads them together. The
// deadline is checked between Hamlib calls, so the join can last longer by the call in progress.
HamlibController::~HamlibController() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        quitDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.stopDeadlineMs);
    }
    wake_.notify_one();
    worker_.join();
}

// Paces the polling, yet returns at once for a command. The condition is tested before sleeping,
// so a command given while the worker was busy in Hamlib is not missed.
void HamlibController::Wait(std::unique_lock<std::mutex>& lock, int ms) {
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return quit_ || moveDue_ || stopDue_; });
}

// The worker's loop: open if needed, take over the commands, carry them out, poll, publish the
// result. Only this thread touches rot. The mutex is released around Hamlib calls, so the slots'
// calls need not wait for the device, and it is held again at every break.
void HamlibController::Run() {
    ROT* rot = nullptr;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_ && !RetryingStop()) break;
        if (!rot) {
            lock.unlock();
            std::string problem;
            rot = OpenController(settings_, problem);
            lock.lock();
            if (!rot) {
                answering_ = false;
                problem_ = problem;
                if (quit_ && !RetryingStop()) break;
                PauseBeforeRetry(lock);
                continue;
            }
        }

        // Hand over what the slots asked for. A stop stops the whole
        // controller; an axis that is still to turn is sent again after it.
        const bool stop = stopDue_;
        // Read under the same lock as the flags: a stop asked for during the calls below gets a
        // higher number and sets stopDue_ anew.
        const uint32_t stopNumber = stopsAsked_;
        bool move = moveDue_ || (stop && (target_[0] || target_[1]));
        stopDue_ = false;
        moveDue_ = false;
        const auto targets = target_;
        const auto held = position_;
        lock.unlock();
        int stopRc = RIG_OK, moveRc = RIG_OK;
        if (stop) stopRc = rot_stop(rot);
        if (move) {
            // Hamlib takes both axes in one call, so an axis without a target is sent its last
            // reading. With azimuth resting at 119.5, an elevation move to 30 goes out as 119.5
            // and 30.
            const double az = targets[0] ? *targets[0] : held[0];
            const double el = targets[1] ? *targets[1] : held[1];
            moveRc = rot_set_position(rot, static_cast<azimuth_t>(az), static_cast<elevation_t>(el));
        }
        azimuth_t az = 0;
        elevation_t el = 0;
        // Polled in each round, after any command. Its result alone decides whether the connection
        // is kept; a refused command does not close it.
        const int pollRc = rot_get_position(rot, &az, &el);
        lock.lock();

        if (pollRc != RIG_OK) {
            // The controller is gone (device pulled, peer ended, no answer):
            // close it and try again later. A stop not delivered is kept.
            if (stop) stopDue_ = true;
            answering_ = false;
            problem_ = "No answer from " + (settings_.device.empty() ? std::string("the controller") : settings_.device) +
                       ": " + ErrorText(pollRc);
            lock.unlock();
            rot_close(rot);
            Cleanup(rot);
            rot = nullptr;
            lock.lock();
            if (quit_ && !RetryingStop()) break;
            PauseBeforeRetry(lock);
            continue;
        }
        if (stop && stopRc != RIG_OK) stopDue_ = true;  // answered, but the stop did not go through: again
        // Delivered, and no move went out after it.
        if (stop && stopRc == RIG_OK && !move) {
            // Releases each waiter whose number is reached: delivering stop 3 also settles stop 2.
            stopsDelivered_ = std::max(stopsDelivered_, stopNumber);
            stopDelivered_.notify_all();
        }
        if (move && moveRc != RIG_OK) {
            // The controller answers but would not take the move (out of
            // its range, say): the slots' turns end.
            for (size_t a = 0; a < 2; ++a) {
                // Counts a refusal only for an axis that was sent a target and still has the same
                // one. If 400 is refused while a new move to 90 has come in, 90 stays and goes out
                // in the next round.
                if (targets[a] && target_[a] == targets[a]) {
                    ++refused_[a];
                    target_[a].reset();
                }
            }
        }
        answering_ = true;
        answeredOnce_ = true;
        lastAnswer_ = std::chrono::steady_clock::now();
        problem_.clear();
        position_ = {double(az), double(el)};
        if (quit_ && !RetryingStop()) break;
        if (quit_) PauseBeforeRetry(lock);
        else Wait(lock, timing_.pollMs);
    }
    answering_ = false;
    // Read before unlocking. A stop still due here was not confirmed before the worker gave up.
    const bool stopLost = stopDue_ && answeredOnce_;
    stopDelivered_.notify_all();
    lock.unlock();
    if (stopLost)
        std::fprintf(stderr, "zerodida: the rotator controller on %s did not confirm the stop\n", DeviceName().c_str());
    if (rot) {
        rot_close(rot);
        Cleanup(rot);
    }
}

// All stops are handed out before the first wait, and the waits share one deadline, so several
// controllers take no longer than one stopDeadlineMs together.
std::vector<std::string> HamlibControllers::StopAll() {
    for (auto& c : controllers_) c->StopNow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.stopDeadlineMs);
    std::vector<std::string> unconfirmed;
    for (auto& c : controllers_)
        if (!c->WaitForStop(deadline)) unconfirmed.push_back(c->DeviceName());
    return unconfirmed;
}

HamlibControllers::~HamlibControllers() {
    links_ = {};
    controllers_.clear();
    // Destroying a std::thread that is still joinable ends the program, so the retired ones are
    // joined here.
    for (auto& t : retiring_) t.join();
}

// Builds one controller per device, shared by up to one azimuth and one elevation slot, and keeps
// running those whose settings are unchanged. Slots with ranges 359 and 90 on the same device
// become its azimuth and elevation; a further slot there gets no link.
void HamlibControllers::Configure(const std::vector<ControllerSlot>& wanted) {
    struct Want {
        HamlibSettings settings;
        int azimuthSlot = 0;
        int elevationSlot = 0;
    };
    // Devices in the order of their first slot.
    std::vector<std::pair<std::string, std::vector<const ControllerSlot*>>> devices;
    for (const ControllerSlot& s : wanted) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const auto& d) { return d.first == s.settings.device; });
        if (it == devices.end()) devices.push_back({s.settings.device, {&s}});
        else it->second.push_back(&s);
    }
    std::vector<Want> wants;
    for (const auto& [device, slotsOnDevice] : devices) {
        Want w;
        const ControllerSlot* azimuth = nullptr;
        const ControllerSlot* elevation = nullptr;
        for (const ControllerSlot* s : slotsOnDevice)
            if (s->rotationRange != 90 && !azimuth) azimuth = s;
        for (const ControllerSlot* s : slotsOnDevice)
            if (s->rotationRange == 90 && s != azimuth && !elevation) elevation = s;
        if (!azimuth && !elevation) continue;
        if (!azimuth) {
            // A lone 90 degree slot: the elevation axis on an elevation-only
            // model, else the azimuth of a 90 degree rotator.
            const auto model = FindHamlibModel(elevation->settings.model);
            if (!(model && model->elevationOnly)) std::swap(azimuth, elevation);
        }
        w.azimuthSlot = azimuth ? azimuth->slot : 0;
        w.elevationSlot = elevation ? elevation->slot : 0;
        // When two slots share a device, the azimuth slot's settings apply to both.
        w.settings = (azimuth ? azimuth : elevation)->settings;
        wants.push_back(std::move(w));
    }

    std::vector<std::unique_ptr<HamlibController>> kept;
    std::array<ControllerLink*, kSlotCount> links{};
    std::array<int, kSlotCount> elevationOf{};
    for (const Want& w : wants) {
        std::unique_ptr<HamlibController> c;
        auto old = std::find_if(controllers_.begin(), controllers_.end(),
                                [&](const auto& p) { return p && p->Settings() == w.settings; });
        // Moving the pointer out leaves a null entry in controllers_, which the search above and
        // the clean-up below skip. The controller itself stays at its address with its connection
        // open.
        if (old != controllers_.end()) c = std::move(*old);
        else c = std::make_unique<HamlibController>(w.settings, timing_);
        if (w.azimuthSlot != 0) links[static_cast<size_t>(w.azimuthSlot - 1)] = &c->Axis(ControllerAxis::Azimuth);
        if (w.elevationSlot != 0)
            links[static_cast<size_t>(w.elevationSlot - 1)] = &c->Axis(ControllerAxis::Elevation);
        if (w.azimuthSlot != 0) elevationOf[static_cast<size_t>(w.azimuthSlot - 1)] = w.elevationSlot;
        kept.push_back(std::move(c));
    }
    // Replaced before the dropped controllers are destroyed. A link belongs to its controller, so
    // one obtained earlier must not be used after that.
    links_ = links;
    elevationOf_ = elevationOf;
    for (auto& old : controllers_) {
        if (!old) continue;
        // A controller that no slot drives any more is stopped on its way out.
        old->Axis(ControllerAxis::Azimuth).Stop();
        // The destructor joins the worker, which may still be retrying the stop, so it runs on a
        // thread of its own and Configure does not wait for it.
        retiring_.emplace_back([c = std::move(old)]() mutable { c.reset(); });
    }
    controllers_ = std::move(kept);
}

}  // namespace zrk
