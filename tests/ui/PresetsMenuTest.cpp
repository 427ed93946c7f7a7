// SPDX-License-Identifier: GPL-3.0-or-later
// The Presets menu of the main window: its items, their shortcuts in the
// offscreen window, and a preset turning the selected slot through the
// go-to entry.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include "config/Presets.h"
#include "config/Settings.h"
#include "locator/Locator.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

class PresetsMenu : public test::WindowTest {
protected:
    void Configure() override {
        services.presets = {{"Europe", "45"}, {"Japan", "PM95VQ"}, {"A&B", "JO22AB"}};
        // Adds Dx4 to Dx11 with ten times their number as azimuth, so the ninth preset is 90.
        // Eleven entries go past the nine that get a shortcut.
        for (int i = 4; i <= 11; ++i) services.presets.push_back({"Dx" + std::to_string(i), std::to_string(i * 10)});
        // Reads "edited" when it is called, not when it is installed, so a test can change the
        // answer after the window exists.
        services.editPresets = [this](QWidget*) -> std::optional<std::vector<Preset>> {
            ++editRuns;
            return edited;
        };
    }
    // Gives null when no such item exists, which the tests use to check that the menu has ended.
    QAction* Item(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // The slot's target, as an azimuth.
    int Target() const { return table.Slot(1).Calibration[static_cast<size_t>(table.Slot(1).TargetIndex)]; }
    // Shortcuts are delivered to an active window, so tests that press keys call this first; those
    // that trigger an item directly can do without it.
    void Show() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Left empty it means the dialog was cancelled; a list means it was saved.
    std::optional<std::vector<Preset>> edited;
    int editRuns = 0;
};

TEST_F(PresetsMenu, ListsThePresetsWithTheFirstNineOnCtrlDigits) {
    auto* menu = window->findChild<QMenu*>(QStringLiteral("Presets1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "&Presets");
    ASSERT_NE(Item("Preset1"), nullptr);
    EXPECT_EQ(Item("Preset1")->text(), "Europe  (45)");
    // A single & would mark a mnemonic in the menu text, so the one in the name is doubled to be
    // shown as itself.
    EXPECT_EQ(Item("Preset3")->text(), "A&&B  (JO22AB)");
    EXPECT_EQ(Item("Preset1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(Item("Preset9")->shortcut(), QKeySequence(QStringLiteral("Ctrl+9")));
    ASSERT_NE(Item("Preset11"), nullptr);
    EXPECT_TRUE(Item("Preset10")->shortcut().isEmpty());
    EXPECT_EQ(Item("Preset12"), nullptr);
    // The last item edits them.
    EXPECT_EQ(menu->actions().back(), Item("EditPresets1"));
    EXPECT_EQ(Item("EditPresets1")->text(), "&Edit presets\u2026");
}

TEST_F(PresetsMenu, ShortcutsTurnTheSelectedSlotThroughTheGoToEntry) {
    Show();
    table.Slot(1).SmoothInput = 0;
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "45");
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    // The target is kept as an index into the calibration table and turned back into degrees, so
    // it may miss the entered azimuth slightly.
    EXPECT_NEAR(Target(), 45, 2);

    // A locator's bearing is taken from the own locator as it is now.
    table.Slot(1).ReleaseRequest = false;
    table.Locator = "FN31PR";
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "PM95VQ");
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_NEAR(Target(), LocatorBearing("PM95VQ", "FN31PR"), 2);
    // Proves that the check above can tell the two own locators apart: their bearings differ by
    // more than 10 degrees, well beyond its tolerance of 2.
    EXPECT_GT(std::abs(LocatorBearing("PM95VQ", "FN31PR") - LocatorBearing("PM95VQ", "JO11SL")), 10);

    QTest::keyClick(window.get(), Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "90");
    EXPECT_NEAR(Target(), 90, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PresetsMenu, ALongPathPresetTurnsTheLongWayRound) {
    window->SetPresets({{"VK long path", "QF56OD LP"}, {"VK", "QF56OD"}});
    EXPECT_EQ(Item("Preset1")->text(), "VK long path  (QF56OD LP)");
    table.Slot(1).SmoothInput = 0;
    Item("Preset2")->trigger();
    const int shortPath = LocatorBearing("QF56OD", table.Locator);
    EXPECT_NEAR(Target(), shortPath, 2);
    table.Slot(1).ReleaseRequest = false;
    Item("Preset1")->trigger();
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_NEAR(Target(), LongPathBearing(shortPath), 2);
    EXPECT_NEAR(std::abs(Target() - shortPath), 180, 2);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "QF56OD LP");
    EXPECT_TRUE(messages.empty());
}

TEST_F(PresetsMenu, ARefusedPresetMovesNothing) {
    table.Slot(1).Lock = true;
    Item("Preset1")->trigger();
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
    // The entry box is filled even though the locked slot refuses to turn.
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "45");
}

TEST_F(PresetsMenu, SavedEditsRebuildTheMenuAndCancelKeepsIt) {
    // Nothing is set in "edited" yet, so this run counts as cancelled and the old menu must stay.
    Item("EditPresets1")->trigger();
    EXPECT_EQ(editRuns, 1);
    EXPECT_EQ(Item("Preset1")->text(), "Europe  (45)");

    edited = std::vector<Preset>{{"West", "270"}};
    Item("EditPresets1")->trigger();
    EXPECT_EQ(editRuns, 2);
    // The item is looked up again by name, as a rebuilt menu need not keep its old actions.
    ASSERT_NE(Item("Preset1"), nullptr);
    EXPECT_EQ(Item("Preset1")->text(), "West  (270)");
    EXPECT_EQ(Item("Preset2"), nullptr);
    Show();
    table.Slot(1).SmoothInput = 0;
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_NEAR(Target(), 270, 2);
    // Ctrl+2 has no preset any more.
    table.Slot(1).ReleaseRequest = false;
    // The request was cleared just before because Ctrl+1 had set it; a shortcut left over from the
    // old menu would set it again.
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
}

// The demo settings bring presets of each kind, so that the menu is not empty
// at the first start.
class DemoPresetsMenu : public test::WindowTest {
protected:
    void Configure() override {
        LinkSettings links;
        LoadSettings(table, links, ZRK_EXAMPLES_DIR "/zerodida.Ini");
        const PresetList file = LoadPresets(ZRK_EXAMPLES_DIR "/zerodida.Ini");
        EXPECT_TRUE(file.problems.empty()) << PresetProblemsText(file.problems);
        services.presets = file.presets;
    }
};

TEST_F(DemoPresetsMenu, ListsThreePresetsOneOfThemTheLongWay) {
    ASSERT_EQ(services.presets.size(), 3u);
    EXPECT_NE(window->findChild<QAction*>(QStringLiteral("Preset3")), nullptr);
    EXPECT_TRUE(ReadPresetTarget(services.presets[2].target).longPath);
    table.Slot(1).SmoothInput = 0;
    window->findChild<QAction*>(QStringLiteral("Preset3"))->trigger();
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace zrk
