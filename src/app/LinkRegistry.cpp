// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkRegistry.h"

#include <algorithm>
#include <cstdio>

namespace zrk {

std::vector<std::string> LinkRegistry::StartAll(const LinkSettings& settings) {
    std::vector<std::string> problems;
    for (const LinkRow& row : rows_) {
        if (!row.enabled(settings) || Find(row.name)) continue;
        std::unique_ptr<Link> link = row.make();
        link->PresetsChanged(presets_);
        std::string problem = link->Start();
        running_.push_back({row.name, std::move(link)});
        if (problem.empty()) continue;
        std::fprintf(stderr, "zerodida: %s\n", problem.c_str());
        problems.push_back(std::move(problem));
    }
    return problems;
}

void LinkRegistry::StopAll() {
    while (!running_.empty()) {
        running_.back().link->Stop();
        running_.pop_back();
    }
}

void LinkRegistry::AfterTick() {
    for (const Running& r : running_) r.link->AfterTick();
}

void LinkRegistry::PresetsChanged(const std::vector<Preset>& presets) {
    presets_ = presets;
    for (const Running& r : running_) r.link->PresetsChanged(presets_);
}

Link* LinkRegistry::Find(std::string_view name) const {
    const auto at = std::find_if(running_.begin(), running_.end(), [&](const Running& r) { return r.name == name; });
    return at == running_.end() ? nullptr : at->link.get();
}

}  // namespace zrk
