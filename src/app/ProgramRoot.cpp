// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramRoot.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "control/RotorControl.h"
#include "io/HamlibController.h"
#include "io/PcioLink.h"
#include "io/ProgramDrives.h"
#include "platform/AbortSwitchOff.h"
#include "platform/MessageBox.h"
#include "platform/PortIo.h"
#include "platform/SimulatedCard.h"

namespace zrk {
namespace {

// The longest the box of the start waits for the main window to show.
constexpr int kWindowShowWaitMs = 2000;

// A simulated card whose rotators match the slots' configuration, so that
// the demo turns the right way out of the box.
std::unique_ptr<SimulatedCard> MakeSimulatedCard(const RotorTable& t) {
    auto card = std::make_unique<SimulatedCard>(t.InputPort, t.OutputPort, t.InitPort);
    card->SetInverted(t.MaskXORInput != 0, t.MaskXOROutput != 0);
    for (int n = 1; n <= kSlotCount; ++n) {
        SimulatedRotator& r = card->Rotator(n);
        const RotorSlot& s = t.Slot(n);
        r.travelDeg = s.RotationRange > 0 ? s.RotationRange : 360;
        r.positionDeg = r.travelDeg * (0.3 + 0.1 * n);
        r.reversedWiring = s.ReverseControl;
        // The pot as the slot's settings make it (a test bench for
        // calibration), its bow kept where the reading still rises.
        r.lowStopReading = std::clamp<int>(s.SimulatedLowStop, 0, 255);
        r.highStopReading = std::clamp<int>(s.SimulatedHighStop, 0, 255);
        r.bowPercent = std::clamp<int>(s.SimulatedBow, -kMaxBowPercent, kMaxBowPercent);
    }
    // For tests and demos: every change of a simulated rotator's lines on
    // stderr, so that a script can follow what the "hardware" saw.
    if (qEnvironmentVariableIsSet("ZRK_SIMULATOR_TRACE")) {
        card->SetLineObserver([](int slot, const SimulatedRotator& r) {
            std::fprintf(stderr, "simulator: slot=%d brake=%s left=%d right=%d position=%.1f reading=%d\n", slot,
                         r.brakeReleased ? "released" : "engaged", int{r.left}, int{r.right}, r.positionDeg,
                         int{r.Reading()});
            std::fflush(stderr);
        });
    }
    return card;
}

// Runs `show` once the window is exposed on the screen, so that a box
// centred on it opens over it and not where the window manager has not yet
// put it; at the latest after kWindowShowWaitMs.
class WhenShown final : public QObject {
public:
    WhenShown(QWidget& window, std::function<void()> show) : QObject(&window), show_(std::move(show)) {
        QWindow* handle = window.windowHandle();
        if (handle != nullptr && handle->isExposed()) {
            Fire();
            return;
        }
        if (handle != nullptr) handle->installEventFilter(this);
        QTimer::singleShot(kWindowShowWaitMs, this, [this] { Fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) Fire();
        return false;
    }

private:
    // From the event loop, once: the box runs a loop of its own.
    void Fire() {
        if (fired_) return;
        fired_ = true;
        QTimer::singleShot(0, this, [this] {
            const std::function<void()> show = std::move(show_);
            deleteLater();
            show();
        });
    }

    std::function<void()> show_;
    bool fired_ = false;
};

}  // namespace

ProgramRoot::ProgramRoot() = default;

ProgramRoot::~ProgramRoot() {
    StopLinks();
    LetGoOfDrives();
}

void ProgramRoot::TakeCardPorts() {
    cardPorts_ = std::make_unique<HardwarePorts>();
    if (table_.portAccess == PortAccess::Simulated) return;
    std::string error;
    if (!cardPorts_->Open(table_.InputPort, table_.OutputPort, table_.InitPort, error))
        cardPortProblem_ = "No access to the parallel card, so no rotator can be turned through it: " + error;
    if (!cardPorts_->LockNote().empty()) std::fprintf(stderr, "zerodida: %s\n", cardPorts_->LockNote().c_str());
}

void ProgramRoot::MakeDrives() {
    if (table_.portAccess == PortAccess::Simulated) {
        std::fprintf(stderr, "zerodida: PortAccess=simulated: the simulated card stands in for the rotators\n");
        auto card = MakeSimulatedCard(table_);
        SimulatedCard& simulatedCard = *card;
        ports_ = std::move(card);
        ResetRotorState(table_, *ports_);
        if (qEnvironmentVariableIsSet("ZRK_SIMULATOR_TRACE")) {
            for (const PortAccessRecord& access : simulatedCard.Log())
                if (access.kind == PortAccessRecord::Write && access.address == table_.InitPort)
                    std::fprintf(stderr, "simulator: init byte=%d\n", int{access.value});
            std::fflush(stderr);
        }
    } else {
        ports_ = cardPorts_ ? std::move(cardPorts_) : std::make_unique<HardwarePorts>();
        ResetRotorState(table_, *ports_);
    }
    // Slots whose Drive is Hamlib: one worker per controller, started now.
    controllers_ = std::make_unique<HamlibControllers>();
    pcio_ = std::make_unique<PcioLink>(table_.pcio, table_.pcioPort);
    connect(pcio_.get(), &PcioLink::StandInAnswered, this, &ProgramRoot::RackStandInAnswered);
    drives_ = std::make_unique<ProgramDrives>(table_, *ports_, controllers_.get(), pcio_.get());
    drives_->Configure(table_);
    heartbeat_ = std::make_unique<Heartbeat>(table_, *drives_);
    heartbeat_->SetAfterTick([this] { links_.AfterTick(); });
}

void ProgramRoot::ConfigureDrives() {
    if (drives_) drives_->Configure(table_);
}

std::string ProgramRoot::SwitchAllOff() { return drives_ ? drives_->SwitchAllOff(table_) : std::string(); }

void ProgramRoot::SwitchCardLinesOff() {
    if (drives_) drives_->SwitchCardLinesOff(table_);
}

void ProgramRoot::AddStartProblem(std::string problem) { startProblems_.push_back(std::move(problem)); }

void ProgramRoot::StartLinks(const LinkPlace& place) {
    links_.SetRows(ProgramLinks(place));
    linkProblems_ = links_.StartAll(settings_);
}

std::string ProgramRoot::StartProblemsText() const {
    std::vector<std::string> all = startProblems_;
    // Said once the drives have opened their links: only when the card on
    // the ports is what the run uses (not the rack).
    if (!cardPortProblem_.empty() && drives_ && drives_->CardOnPorts(table_)) all.push_back(cardPortProblem_);
    all.insert(all.end(), linkProblems_.begin(), linkProblems_.end());
    std::string text;
    for (const std::string& problem : all) text += (text.empty() ? "" : "\n\n") + problem;
    return text;
}

void ProgramRoot::ShowStartProblems(QWidget& window) {
    if (!cardPortProblem_.empty() && drives_ && drives_->CardOnPorts(table_))
        std::fprintf(stderr, "zerodida: %s\n", cardPortProblem_.c_str());
    const std::string text = StartProblemsText();
    if (text.empty()) return;
    QPointer<QWidget> over(&window);
    new WhenShown(window, [this, over, text] {
        // No box once a close has begun: it would outlive the window and
        // keep the program from ending.
        if (!over || table_.Closing) return;
        ShowMessage(over, MessageKind::Error, kProgramTitle, QString::fromStdString(text));
    });
}

void ProgramRoot::StopLinks() { links_.StopAll(); }

void ProgramRoot::LetGoOfDrives() {
    // An abort from here on finds no drives to switch off.
    InstallAbortSwitchOff(nullptr, nullptr);
    heartbeat_.reset();
    drives_.reset();
    pcio_.reset();
    controllers_.reset();
}

}  // namespace zrk
