// SPDX-License-Identifier: GPL-3.0-or-later
// The links of the program to the outside world that steer its rotators
// (network control, the web page, the emulated controller, the loggers'
// datagrams, the desktop bus), run from one list: each row names its link,
// says when the settings ask for it and makes it; the registry starts them
// all, tells them of every tick and of new presets, and stops them. One
// link that cannot start holds up none of the others; the reasons are
// gathered for one box. Plain C++: the rows make whatever they run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/Presets.h"
#include "control/LinkSettings.h"

namespace zrk {

// A link as the registry runs it.
class Link {
public:
    virtual ~Link() = default;
    // Starts serving as the settings say. The reason it cannot, for the
    // operator and naming the link; empty when it serves. What part of it
    // could start serves all the same.
    virtual std::string Start() = 0;
    virtual void Stop() = 0;
    // After every control tick.
    virtual void AfterTick() {}
    // The presets: once before the start, then whenever the operator saves.
    virtual void PresetsChanged(const std::vector<Preset>& presets) { (void)presets; }
};

struct LinkRow {
    // The link's name, for the tests and the operator's texts.
    std::string name;
    // The settings ask for the link.
    std::function<bool(const LinkSettings&)> enabled;
    // The link, made at the start for a run that asks for it.
    std::function<std::unique_ptr<Link>()> make;
};

class LinkRegistry {
public:
    LinkRegistry() = default;
    explicit LinkRegistry(std::vector<LinkRow> rows) : rows_(std::move(rows)) {}
    ~LinkRegistry() { StopAll(); }
    LinkRegistry(const LinkRegistry&) = delete;
    LinkRegistry& operator=(const LinkRegistry&) = delete;

    void SetRows(std::vector<LinkRow> rows) { rows_ = std::move(rows); }

    // Makes and starts, in the order of the rows, every link the settings
    // ask for (each once, however often this is called). Each problem goes
    // to stderr as it comes; returns them all, in that order.
    std::vector<std::string> StartAll(const LinkSettings& settings);
    // Stops every link, the last started first, and lets them go.
    void StopAll();
    void AfterTick();
    // Kept for links made later, and told to those running.
    void PresetsChanged(const std::vector<Preset>& presets);

    // The running link of that name; null when there is none.
    Link* Find(std::string_view name) const;

private:
    struct Running {
        std::string name;
        std::unique_ptr<Link> link;
    };
    std::vector<LinkRow> rows_;
    std::vector<Running> running_;
    std::vector<Preset> presets_;
};

}  // namespace zrk
