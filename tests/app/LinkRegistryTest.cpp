// SPDX-License-Identifier: GPL-3.0-or-later
// The list of links and the heartbeat, with links that only log what they
// are asked: every link the settings ask for is started, one that fails
// holding up none after it; the problems come back in the list's order;
// each tick reaches every link after the control tick and the following;
// the presets reach a link before it starts; the links stop last first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Heartbeat.h"
#include "app/LinkRegistry.h"
#include "control/RotorDrive.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using Log = std::vector<std::string>;

class LoggingLink final : public Link {
public:
    LoggingLink(std::string name, std::string problem, Log& log)
        : name_(std::move(name)), problem_(std::move(problem)), log_(log) {}
    std::string Start() override {
        log_.push_back(name_ + " start" + (presets_.empty() ? "" : " with " + presets_.front().name));
        return problem_;
    }
    void Stop() override { log_.push_back(name_ + " stop"); }
    void AfterTick() override { log_.push_back(name_ + " tick"); }
    void PresetsChanged(const std::vector<Preset>& presets) override { presets_ = presets; }

private:
    std::string name_;
    std::string problem_;
    Log& log_;
    std::vector<Preset> presets_;
};

// A row whose link fails with `problem` (none when empty); enabled while
// the settings' switch `on` is.
LinkRow Row(const std::string& name, bool LinkSettings::*on, const std::string& problem, Log& log) {
    return {name, [on](const LinkSettings& s) { return s.*on; },
            [name, problem, &log] { return std::make_unique<LoggingLink>(name, problem, log); }};
}

class LinkRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnableWithFileDefaults(t, 1);
        settings.NetworkControl = settings.WebControl = settings.N1mmRotor = true;
        registry.SetRows({Row("first", &LinkSettings::NetworkControl, "", log),
                          Row("failing", &LinkSettings::WebControl, "Failing: cannot listen.", log),
                          Row("off", &LinkSettings::UdpControl, "", log),
                          Row("last", &LinkSettings::N1mmRotor, "Last: no port.", log)});
    }
    RotorTable t;
    LinkSettings settings;
    Log log;
    LinkRegistry registry;
};

TEST_F(LinkRegistryTest, StartsEveryLinkAskedForAndGathersTheProblemsInOrder) {
    registry.PresetsChanged({{"Europe", "45"}});
    EXPECT_EQ(registry.StartAll(settings), (std::vector<std::string>{"Failing: cannot listen.", "Last: no port."}));
    EXPECT_EQ(log, (Log{"first start with Europe", "failing start with Europe", "last start with Europe"}));
    EXPECT_EQ(registry.Find("off"), nullptr) << "a link the settings do not ask for is not made";
    EXPECT_NE(registry.Find("failing"), nullptr) << "what part of a failed link could start serves";

    log.clear();
    EXPECT_TRUE(registry.StartAll(settings).empty()) << "each link is started once";
    EXPECT_TRUE(log.empty());

    registry.StopAll();
    EXPECT_EQ(log, (Log{"last stop", "failing stop", "first stop"}));
    EXPECT_EQ(registry.Find("first"), nullptr);
}

TEST_F(LinkRegistryTest, EachBeatRunsTheTickTheFollowingAndTheLinksThenTheCloseCheck) {
    class Drives final : public RotorDrives {
    public:
        class Drive final : public RotorDrive {
        public:
            explicit Drive(Log& log) : log_(log) {}
            void Serve(RotorTable&, int slot, uint32_t) override { log_.push_back("serve " + std::to_string(slot)); }
            bool AtRest(const RotorSlot&) const override { return true; }

        private:
            Log& log_;
        };
        explicit Drives(Log& log) : drive(log), log_(log) {}
        RotorDrive& DriveFor(const RotorTable&, int) override { return drive; }
        void AfterTick(const RotorTable&) override { log_.push_back("drives' links"); }
        Drive drive;

    private:
        Log& log_;
    } drives(log);
    Heartbeat heartbeat(t, drives);
    heartbeat.SetFollowing([this] { log.push_back("following"); });
    heartbeat.SetAfterTick([this] { registry.AfterTick(); });
    registry.StartAll(settings);
    log.clear();

    EXPECT_FALSE(heartbeat.Beat(1));
    EXPECT_EQ(log, (Log{"serve 1", "drives' links", "following", "first tick", "failing tick", "last tick"}));

    // Closing: due at the tenth beat, every slot at rest.
    EXPECT_FALSE(heartbeat.BeginClose());
    for (int beat = 1; beat < kCloseWaitTicks; ++beat) EXPECT_FALSE(heartbeat.Beat(1)) << beat;
    EXPECT_TRUE(heartbeat.Beat(1));
}

TEST_F(LinkRegistryTest, NewPresetsReachTheRunningLinks) {
    registry.StartAll(settings);
    registry.PresetsChanged({{"Japan", "PM95VQ"}});
    log.clear();
    registry.StopAll();
    registry.StartAll(settings);
    EXPECT_EQ(log.back(), "last start with Japan") << "kept for links made later";
}

}  // namespace
}  // namespace zrk
