// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramLinks.h"

#include <memory>
#include <utility>

#include <QString>

#include "remote/ControllerPort.h"
#include "remote/LoggerLinks.h"
#include "remote/MacroServer.h"
#include "remote/NetworkServer.h"
#include "remote/WebServer.h"

namespace zrk {
namespace {

// A link class as the registry runs it: its Start and Stop, and its
// AfterTick and SetPresets where it has them.
template <class L>
class Run final : public Link {
public:
    template <class... Args>
    explicit Run(Args&&... args) : link_(std::forward<Args>(args)...) {}

    std::string Start() override {
        QString error;
        return link_.Start(&error) ? std::string() : error.toStdString();
    }
    void Stop() override { link_.Stop(); }
    void AfterTick() override {
        if constexpr (requires(L& l) { l.AfterTick(); }) link_.AfterTick();
    }
    void PresetsChanged(const std::vector<Preset>& presets) override {
        if constexpr (requires(L& l) { l.SetPresets(presets); }) link_.SetPresets(presets);
    }

private:
    L link_;
};

template <class L, class... Args>
std::unique_ptr<Link> Make(Args&&... args) {
    return std::make_unique<Run<L>>(std::forward<Args>(args)...);
}

}  // namespace

std::vector<LinkRow> ProgramLinks(const LinkPlace& place) {
    RotorTable& table = place.table;
    return {
        {"network control", [](const RotorTable& t) { return t.NetworkControl; },
         [&table] { return Make<NetworkServer>(table); }},
        {"web page", [](const RotorTable& t) { return t.WebControl; }, [&table] { return Make<WebServer>(table); }},
        {"controller emulation", [](const RotorTable& t) { return t.ControllerEmulation != EmulatedController::Off; },
         [&table, folder = place.runtimeFolder] { return Make<ControllerPort>(table, folder); }},
        {"UDP control", [](const RotorTable& t) { return t.UdpControl; },
         [&table] { return Make<UdpControlLink>(table); }},
        {"logger rotor link", [](const RotorTable& t) { return t.N1mmRotor; },
         [&table] { return Make<N1mmRotorLink>(table); }},
        {"desktop bus macros", [](const RotorTable&) { return true; },
         [&table, &window = place.window] { return Make<MacroServer>(table, window); }},
    };
}

}  // namespace zrk
