// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramLinks.h"

#include <memory>
#include <utility>

#include <QString>

#include "remote/ControllerPort.h"
#include "remote/LoggerLinks.h"
#include "remote/MacroServer.h"
#include "remote/MqttLink.h"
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
    const LinkSettings& settings = place.settings;
    return {
        {"network control", [](const LinkSettings& s) { return s.NetworkControl; },
         [&table, &settings] { return Make<NetworkServer>(table, settings); }},
        {"web page", [](const LinkSettings& s) { return s.WebControl; },
         [&table, &settings, stations = place.stations] { return Make<WebServer>(table, settings, stations); }},
        {"controller emulation", [](const LinkSettings& s) { return s.ControllerEmulation != EmulatedController::Off; },
         [&table, &settings, folder = place.runtimeFolder] { return Make<ControllerPort>(table, settings, folder); }},
        {"UDP control", [](const LinkSettings& s) { return s.UdpControl; },
         [&table, &settings] { return Make<UdpControlLink>(table, settings); }},
        {"logger rotor link", [](const LinkSettings& s) { return s.N1mmRotor; },
         [&table, &settings] { return Make<N1mmRotorLink>(table, settings); }},
        {"station bus", [](const LinkSettings& s) { return s.MqttControl; },
         [&table, &settings, show = place.showStatus, stations = place.stations] {
             return Make<MqttLink>(table, settings, show, stations);
         }},
        {"desktop bus macros", [](const LinkSettings&) { return true; },
         [&table, &window = place.window] { return Make<MacroServer>(table, window); }},
    };
}

}  // namespace zrk
