// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/PresetsDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TempDir.h"
#include "platform/MessageBox.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Clicks through the preset editor's own widgets against a settings file in a temporary directory,
// then checks the list, the captured messages and the bytes on disk. The fixture writes this text
// first and loads it second, so a test starts with two rows, Europe and Japan. Preset2 has a
// target that does not load; it is named in the kept label and must survive a save at its own key.
// Edits live in the dialog until SaveButton is clicked, which is why the file is compared with
// this text before a save and after a cancel.
const std::string kFile =
    "[General]\n"
    "Sound=1\n"
    "[Presets]\n"
    "Preset1=Europe,45\n"
    "Preset2=Nowhere,ZZ99ZZ\n"
    "Preset3=Japan,PM95VQ\n"
    "[User]\n"
    "Locator=JN76TO\n";

class PresetsEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler holds `this`, so TearDown() has to clear it before the fixture goes away. It
        // serves a second dialog made inside a test as well.
        SetMessageHandler([this](const MessageRecord& m) { messages.push_back(m); });
        WriteText(file, kFile);
        dialog.Load();
    }
    void TearDown() override { SetMessageHandler(nullptr); }
    void Fields(const char* name, const char* target) {
        dialog.NameEdit()->setText(QString::fromUtf8(name));
        dialog.TargetEdit()->setText(QString::fromUtf8(target));
    }
    QPushButton* Button(const char* name) const {
        return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    TempDir dir;
    // Member order matters here: the path needs the directory, and the dialog below is built from
    // the path.
    std::string file = dir.File("zerodida.Ini");
    TPresetsDialog dialog{file};
    std::vector<MessageRecord> messages;
};

TEST_F(PresetsEditor, AddRenameReorderRemoveAndSave) {
    EXPECT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    EXPECT_EQ(dialog.NameEdit()->text(), "Europe");
    EXPECT_TRUE(dialog.KeptLabel()->text().contains("Preset2")) << dialog.KeptLabel()->text().toStdString();

    // The list runs Europe, Japan, Beacon after the add; EU, Japan, Beacon after the change; EU,
    // Beacon, Japan after Up; Beacon, EU, Japan after Down. Removing row 2 then leaves Beacon and
    // EU.
    Fields("Beacon", "db0abc");
    Button("AddButton")->click();
    dialog.List()->setCurrentRow(0);
    Fields("EU", "45");
    Button("ChangeButton")->click();
    dialog.List()->setCurrentRow(2);
    Button("UpButton")->click();  // Beacon before Japan
    EXPECT_EQ(dialog.List()->currentRow(), 1);
    dialog.List()->setCurrentRow(0);
    Button("DownButton")->click();  // EU after Beacon
    dialog.List()->setCurrentRow(2);
    Button("RemoveButton")->click();  // Japan
    const std::vector<Preset> expected = {{"Beacon", "db0abc"}, {"EU", "45"}};
    EXPECT_EQ(dialog.Presets(), expected);
    EXPECT_EQ(ReadText(file), kFile);  // nothing written before Save

    Button("SaveButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.empty());
    // Beacon takes key 1. Key 2 is still held by the line that did not load, so EU goes to key 3.
    EXPECT_EQ(ReadText(file),
              "[General]\nSound=1\n[Presets]\nPreset1=Beacon,db0abc\nPreset2=Nowhere,ZZ99ZZ\nPreset3=EU,45\n"
              "[User]\nLocator=JN76TO\n");
}

TEST_F(PresetsEditor, FieldsThatAreNoPresetAreRefusedWithAnError) {
    const struct {
        const char* name;
        const char* target;
        const char* says;
    } cases[] = {
        {"A,B", "45", "its name holds a comma"},
        {"Far", "JO11SZ", "JO11SZ is not a locator"},
        {"Back", "180 LP", "LP follows a locator or a call sign, not an azimuth"},
        {"Far", "400", "400 is no azimuth from 0 to 360"},
    };
    for (const auto& c : cases) {
        messages.clear();
        Fields(c.name, c.target);
        Button("AddButton")->click();
        ASSERT_EQ(messages.size(), 1u) << c.target;
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.says))) << messages[0].text.toStdString();
        messages.clear();
        Button("ChangeButton")->click();
        EXPECT_EQ(messages.size(), 1u);
    }
    EXPECT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.Presets()[0], (Preset{"Europe", "45"}));
}

TEST_F(PresetsEditor, TakesTheLongPathAsTheEntryDoes) {
    Fields("VK long path", "QF56OD LP");
    Button("AddButton")->click();
    dialog.List()->setCurrentRow(0);
    Fields("EU long", "jn35aa lp");
    Button("ChangeButton")->click();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const std::vector<Preset> expected = {{"EU long", "jn35aa lp"}, {"Japan", "PM95VQ"}, {"VK long path", "QF56OD LP"}};
    EXPECT_EQ(dialog.Presets(), expected);
    Button("SaveButton")->click();
    EXPECT_EQ(LoadPresets(file).presets, expected);
    // The line under the list says so.
    EXPECT_TRUE(dialog.TargetsLabel()->text().contains("LP")) << dialog.TargetsLabel()->text().toStdString();
    EXPECT_FALSE(dialog.TargetsLabel()->isHidden());
}

// Which buttons can act, as the list and the fields change.
TEST_F(PresetsEditor, ButtonsAreEnabledOnlyWhenTheyCanAct) {
    const auto enabled = [this] {
        std::string e;
        for (const char* name : {"UpButton", "DownButton", "RemoveButton", "ChangeButton", "AddButton", "SaveButton"})
            e += Button(name)->isEnabled() ? '1' : '0';
        return e;
    };
    // Up Down Remove Change Add Save.
    EXPECT_EQ(enabled(), "011111");  // the first of two selected
    dialog.List()->setCurrentRow(1);
    EXPECT_EQ(enabled(), "101111");  // the last
    dialog.NameEdit()->clear();
    EXPECT_EQ(enabled(), "101001");  // nothing to add or change to
    dialog.NameEdit()->setText(QStringLiteral("   "));
    EXPECT_EQ(enabled(), "101001");
    dialog.NameEdit()->setText(QStringLiteral("West"));
    Button("RemoveButton")->click();
    Button("RemoveButton")->click();
    EXPECT_TRUE(dialog.Presets().empty());
    EXPECT_EQ(enabled(), "000011");  // an empty list: nothing to move, remove or change
    Fields("West", "270");
    Button("AddButton")->click();
    EXPECT_EQ(enabled(), "001111");  // one preset: nowhere to move it

    // A file whose keys are all taken by lines it keeps has no room to add.
    std::string full = "[Presets]\n";
    for (int n = 1; n <= kPresetKeys; ++n) full += PresetKey(n) + "=Bad" + std::to_string(n) + ",ZZ99ZZ\n";
    WriteText(file, full);
    dialog.Load();
    Fields("West", "270");
    EXPECT_EQ(enabled(), "000001");
}

TEST_F(PresetsEditor, AFailedSaveIsShownAndTheDialogStaysOpen) {
    // The folder does not exist, so the list starts empty and the save cannot create the file.
    const std::string missing = dir.File("no-such-folder/zerodida.Ini");
    TPresetsDialog other{missing};
    other.Load();
    other.NameEdit()->setText(QStringLiteral("West"));
    other.TargetEdit()->setText(QStringLiteral("270"));
    other.findChild<QPushButton*>(QStringLiteral("AddButton"))->click();
    other.findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("Unable to write to")) << messages[0].text.toStdString();
    EXPECT_NE(other.result(), QDialog::Accepted);
}

TEST_F(PresetsEditor, RunShowsTheFileAndCancelSavesNothing) {
    // Run() blocks in its own event loop. A zero timer set beforehand fires inside that loop and
    // does the clicking; without it the test would wait for a user.
    QTimer::singleShot(0, &dialog, [this] {
        if (!QTest::qWaitForWindowExposed(&dialog)) ADD_FAILURE() << "dialog not shown";
        Fields("West", "270");
        Button("AddButton")->click();
        Button("CancelButton")->click();
    });
    EXPECT_FALSE(dialog.Run());
    EXPECT_EQ(ReadText(file), kFile);
}

}  // namespace
}  // namespace zrk
