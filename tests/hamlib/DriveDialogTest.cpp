// SPDX-License-Identifier: GPL-3.0-or-later
// The drive dialog of a slot: Hamlib's models by name, what OK stores, and
// the fields it refuses.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "config/DriveDialog.h"
#include "config/SettingsDialog.h"
#include "platform/MessageBox.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

// Catches the messages the dialogs show and keeps their texts, so a test can tell a refusal from
// an accepted OK. The handler holds a pointer to the fixture, so TearDown has to take it out
// before the fixture goes away.
class DriveDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageHandler([this](const MessageRecord& m) { errors.push_back(m.text.toStdString()); });
    }
    void TearDown() override { SetMessageHandler(nullptr); }
    std::vector<std::string> errors;
};

TEST_F(DriveDialogTest, ModelsComeFromHamlibByNameAndOkStoresTheChoice) {
    TDriveDialog dialog(nullptr, 2, HamlibModels());
    RotorSlot slot;
    dialog.Load(SlotDriveSettings::Of(slot));
    EXPECT_EQ(dialog.DriveBox()->currentIndex(), 0);
    EXPECT_FALSE(dialog.ModelBox()->isEnabled());
    const int gs232a = dialog.ModelBox()->findText("Yaesu GS-232A (601)");
    ASSERT_GE(gs232a, 0);
    ASSERT_GE(dialog.ModelBox()->findText("SPID Rot2Prog (901)"), 0);
    // Sorted by manufacturer and name, not by number.
    EXPECT_LT(dialog.ModelBox()->findText("SPID Rot2Prog (901)"), gs232a);

    dialog.DriveBox()->setCurrentIndex(1);
    EXPECT_TRUE(dialog.ModelBox()->isEnabled());
    dialog.ModelBox()->setCurrentIndex(gs232a);
    dialog.DeviceEdit()->setText(" /dev/ttyUSB0 ");
    dialog.SpeedEdit()->setText("9600");
    dialog.ConfEdit()->setText("timeout=1000, retry=2");
    dialog.OkClick();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.Value().StoreInto(slot);
    EXPECT_EQ(slot.Drive, DriveKind::Hamlib);
    EXPECT_EQ(slot.HamlibModel, 601);
    EXPECT_EQ(slot.HamlibDevice, "/dev/ttyUSB0");
    EXPECT_EQ(slot.HamlibSpeed, 9600);
    EXPECT_EQ(slot.HamlibConf, "timeout=1000, retry=2");

    // Back to the card: the controller's keys are kept for later.
    dialog.Load(SlotDriveSettings::Of(slot));
    EXPECT_EQ(dialog.ModelBox()->currentIndex(), gs232a);
    dialog.DriveBox()->setCurrentIndex(0);
    dialog.OkClick();
    dialog.Value().StoreInto(slot);
    EXPECT_EQ(slot.Drive, DriveKind::Card);
    EXPECT_EQ(slot.HamlibModel, 601);
    EXPECT_EQ(slot.HamlibDevice, "/dev/ttyUSB0");
}

TEST_F(DriveDialogTest, RefusesWhatCannotReachAController) {
    struct Case {
        int32_t model;
        const char* device;
        const char* speed;
        const char* conf;
        const char* error;
    } cases[] = {
        {0, "/dev/ttyUSB0", "0", "", "Choose the controller's model"},
        {601, "", "0", "", "Type the controller's device: a serial device such as /dev/ttyUSB0, or host:port"},
        {601, "/dev/ttyUSB0", "fast", "", "Speed must be 0 (the model's default) or a serial speed such as 9600"},
        {601, "/dev/ttyUSB0", "-1", "", "Speed must be 0 (the model's default) or a serial speed such as 9600"},
        {601, "/dev/ttyUSB0", "0", "timeout", "Further settings must be name=value pairs separated by commas"},
        {1, "", "$0", "", nullptr},  // the dummy needs no device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "accepted");
        errors.clear();
        TDriveDialog dialog(nullptr, 1, HamlibModels());
        dialog.Load({DriveKind::Hamlib, c.model, c.device, 0, c.conf});
        dialog.SpeedEdit()->setText(c.speed);
        dialog.OkClick();
        if (c.error) {
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
}

TEST_F(DriveDialogTest, ModelUnknownToThisHamlibStaysVisible) {
    TDriveDialog dialog(nullptr, 1, HamlibModels());
    dialog.Load({DriveKind::Hamlib, 98765, "/dev/ttyS0", 0, ""});
    EXPECT_EQ(dialog.ModelBox()->currentText(), "Model 98765 (not in this Hamlib)");
    dialog.OkClick();
    EXPECT_EQ(dialog.Value().model, 98765);
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

// The drive reached from the settings dialog: what the drive dialog chose
// is stored with the slot on OK, and Cancel keeps the slot as it was.
TEST_F(DriveDialogTest, SettingsDialogStoresTheDriveWithTheSlotOnOkOnly) {
    RotorTable table;
    test::EnableWithFileDefaults(table, 1, "Tower");
    BuildCalibration(table);
    const LinkSettings links;
    TTurndeskSettings dialog(table, links, "/nonexistent/zerodida.Ini");
    int asked = 0;
    dialog.editDrive = [&](QWidget*, int slot, SlotDriveSettings& s) {
        ++asked;
        EXPECT_EQ(slot, 1);
        s = {DriveKind::Hamlib, 601, "/dev/ttyUSB0", 9600, ""};
        return true;
    };
    dialog.FormActivate();
    EXPECT_EQ(dialog.DriveButton()->text(), "Drive: card...");
    QTest::mouseClick(dialog.DriveButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.DriveButton()->text(), "Drive: controller 601...");
    EXPECT_EQ(table.Slot(1).Drive, DriveKind::Card);  // nothing stored before OK
    dialog.CancelClick();
    EXPECT_EQ(table.Slot(1).Drive, DriveKind::Card);

    dialog.FormActivate();
    EXPECT_EQ(dialog.DriveButton()->text(), "Drive: card...");
    QTest::mouseClick(dialog.DriveButton(), Qt::LeftButton);
    dialog.Button1Click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(SlotDriveSettings::Of(table.Slot(1)),
              (SlotDriveSettings{DriveKind::Hamlib, 601, "/dev/ttyUSB0", 9600, ""}));

    // A drive dialog left with Cancel changes nothing.
    dialog.editDrive = [](QWidget*, int, SlotDriveSettings& s) {
        s.drive = DriveKind::Card;
        return false;
    };
    dialog.FormActivate();
    QTest::mouseClick(dialog.DriveButton(), Qt::LeftButton);
    dialog.Button1Click();
    EXPECT_EQ(table.Slot(1).Drive, DriveKind::Hamlib);
}

}  // namespace
}  // namespace zrk
