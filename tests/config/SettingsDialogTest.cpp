// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "TempDir.h"
#include "app/Heartbeat.h"
#include "config/Settings.h"
#include "control/RotorControl.h"
#include "io/ProgramDrives.h"
#include "platform/DesignSize.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "support/DesignChild.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Operates the settings dialog through its controls and checks three places where an edit can end
// up: the RotorTable in memory, the port settings held for the next start, and the settings file.
// An opening refills the controls; OK checks and applies them, Save also writes the file, and
// Cancel or Escape drops them. A refused field leaves the dialog open with the focus on it. Port
// changes do not reach the running table: NextStart() holds them, and a later opening shows them
// again. The last fixture puts the main window in front of the same dialog.
const QString kPortMessage = QStringLiteral(" Value must be between 0 and $FFFF ");
const QString kInitMessage = QStringLiteral("Cannot parse init-string");
// The blanks at both ends belong to these texts, since ExpectRefused() compares the whole string.
const QString kCardMessage = QStringLiteral(" Value must be between 0 and 16 ");

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageHandler([this](const MessageRecord& m) { messages.push_back(m); });
        test::EnableWithFileDefaults(table, 1, "Tower");
        BuildCalibration(table);
        dialog = std::make_unique<TTurndeskSettings>(table, links, file);
    }
    void TearDown() override {
        dialog.reset();
        SetMessageHandler(nullptr);
    }

    // The dialog as an opening shows it, without its own event loop.
    void Open() {
        // FormActivate() fills the controls, so calling Open() again discards what a refused round
        // left in them. Messages are cleared last, which lets a test count just those raised by
        // its own clicks.
        dialog->FormActivate();
        dialog->show();
        messages.clear();
    }
    void Type(int field, const QString& text) { dialog->Edit(field)->setText(text); }
    // A real mouse click, as a user makes it. Choosing item 1 this way also turns the notebook to
    // the PCIO page.
    void ChoosePort(int item) { QTest::mouseClick(dialog->RadioGroup2Item(item), Qt::LeftButton); }
    bool Closed() const { return !dialog->isVisible(); }

    // Expects exactly one validation error box with this text, the focus on
    // `field` and the dialog still open.
    void ExpectRefused(const QString& text, QWidget* field) {
        // Stops this helper before messages[0] is read from an empty list. It does not stop the
        // calling test.
        ASSERT_EQ(messages.size(), 1u) << text.toStdString();
        EXPECT_EQ(messages[0].kind, MessageKind::Error);
        EXPECT_EQ(messages[0].title, QStringLiteral("Error"));
        EXPECT_EQ(messages[0].text, text);
        // Asks the dialog for its focus child, which works even when the window system has not
        // made the window active.
        EXPECT_EQ(dialog->focusWidget(), field) << text.toStdString();
        EXPECT_FALSE(Closed());
    }
    std::vector<QString> Texts() const {
        std::vector<QString> out;
        for (const MessageRecord& m : messages) out.push_back(m.text);
        return out;
    }

    TempDir dir;
    std::string file = dir.File("zerodida.Ini");
    RotorTable table;
    LinkSettings links;
    std::vector<MessageRecord> messages;
    std::unique_ptr<TTurndeskSettings> dialog;
};

TEST_F(SettingsDialog, OpeningFillsEveryControlFromMemory) {
    // Set in hexadecimal but expected in decimal below: 0x300 is shown as 768.
    table.InputPort = 0x300;
    table.Init = "7, 8";
    table.Locator = "jo22ab";
    // A mask of 255 shows as a ticked CheckBox3. The input mask is left alone, so CheckBox2 stays
    // clear.
    table.MaskXOROutput = 255;
    table.Again = true;
    table.AutoRotate = false;
    table.ShowMyLoc = true;
    table.Sound = false;
    table.UseLibrary = true;
    table.pcioPort = 16;
    table.comPort = 8;
    RotorSlot& s = table.Slot(1);
    s.CenterSouth = false;
    s.MinInput = 12;
    s.ReverseControl = true;
    Open();

    EXPECT_EQ(dialog->Edit(1)->text(), "768");
    EXPECT_EQ(dialog->Edit(2)->text(), "438");
    EXPECT_EQ(dialog->Edit(3)->text(), "439");
    EXPECT_EQ(dialog->Edit(4)->text(), "7, 8");
    EXPECT_EQ(dialog->Edit(5)->text(), "jo22ab");  // shown as stored, not upper-cased
    EXPECT_FALSE(dialog->CheckBox2()->isChecked());
    EXPECT_TRUE(dialog->CheckBox3()->isChecked());
    EXPECT_TRUE(dialog->CheckBox1()->isChecked());
    EXPECT_FALSE(dialog->CheckBox7()->isChecked());
    EXPECT_FALSE(dialog->CheckBox9()->isChecked());
    EXPECT_TRUE(dialog->CheckBox10()->isChecked());
    EXPECT_FALSE(dialog->CheckBox5()->isChecked());
    EXPECT_TRUE(dialog->CheckBox6()->isChecked());
    EXPECT_FALSE(dialog->CheckBoxSimulated()->isChecked());
    EXPECT_TRUE(dialog->RadioButton1()->isChecked());  // North
    EXPECT_EQ(dialog->GroupBox2()->title(), "Current Rotator 1");
    // Edit6 to Edit14 in order: name, lowest, centre and highest input, range, smoothing, turn
    // time, delta, brake time. Entry n - 6 belongs to Edit n, so "12" at index 1 is the MinInput
    // set above in Edit7.
    const char* const slotFields[] = {"Tower", "12", "127", "255", "360", "0", "700", "3", "10"};
    for (int n = 6; n <= 14; ++n) EXPECT_EQ(dialog->Edit(n)->text(), slotFields[n - 6]) << "Edit" << n;
    EXPECT_TRUE(dialog->CheckBox4()->isChecked());
    EXPECT_EQ(dialog->ComboBox2()->currentText(), "16");
    EXPECT_EQ(dialog->ComboBox1()->currentText(), "COM 8");
    // A card and a COM port are stored, yet the first item is chosen, because neither UsePCIO nor
    // UseCOM is set.
    EXPECT_EQ(dialog->RadioGroup2Index(), 0);
    EXPECT_EQ(dialog->TabbedNotebook1()->currentIndex(), 0);
}

TEST_F(SettingsDialog, PortFieldsTakeTheTypedNumberSyntaxFrom0To65535) {
    struct Case {
        const char* text;
        bool accepted;
        uint16_t value;
    };
    // "$" marks hexadecimal in either letter case, and a leading blank or plus sign passes. A
    // trailing blank, "0x" and an empty field do not. 65535 and 65536 sit on the two sides of the
    // upper limit.
    const Case cases[] = {
        {"$1B4", true, 436}, {"$1b4", true, 436},  {"0x1B4", false, 0}, {" 436", true, 436}, {"436 ", false, 0},
        {"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0},  {"", false, 0},     {"+0", true, 0},
    };
    for (int field = 1; field <= 3; ++field) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "Edit" << field << " '" << c.text << "'");
            // Accepted values stay pending and come back at the next opening. The last one for a
            // field is 0, which is in range, so it cannot cause the refusal expected of a later
            // field.
            Open();
            Type(field, QString::fromLatin1(c.text));
            dialog->Button1()->click();
            if (!c.accepted) {
                ExpectRefused(kPortMessage, dialog->Edit(field));
                continue;
            }
            EXPECT_TRUE(Closed());
            const ConnectionSettings next = dialog->NextStart();
            // Read from NextStart() and not from the table, because a port change does not reach
            // the table during the run.
            EXPECT_EQ(field == 1 ? next.InputPort : field == 2 ? next.OutputPort : next.InitPort, c.value);
        }
    }
}

TEST_F(SettingsDialog, InitStringItemsMustBeNumbersFrom0To255) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // An empty string means no bytes and passes, whereas a single blank is an item that is no
    // number. A blank may stand before a number but not between it and the comma.
    const Case cases[] = {{"1,2,$FF", true}, {"", true},     {" 1, 2", true},  {"1,,3", false}, {"1,2,", false},
                          {"256", false},    {"-1", false},   {",", false},     {"1 ,2", false}, {" ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each case because an accepted string replaces Init. The 9 then shows both
        // that a refusal left it alone and that InitBytes was not parsed again.
        table.Init = "9";
        table.InitBytes = {9};
        Open();
        Type(4, QString::fromLatin1(c.text));
        dialog->Button1()->click();
        if (!c.accepted) {
            ExpectRefused(kInitMessage, dialog->Edit(4));
            EXPECT_EQ(table.Init, "9");
            continue;
        }
        EXPECT_TRUE(Closed());
        EXPECT_EQ(table.Init, c.text);
        // The bytes sent stay those parsed at start.
        EXPECT_EQ(table.InitBytes, std::vector<uint8_t>{9});
    }
}

TEST_F(SettingsDialog, SlotFieldsAreCheckedAgainstTheirRangesWithTheirMessages) {
    struct Case {
        int field;
        const char* bad;
        const char* good;  // the nearest value that passes
        const char* message;
    };
    // The bad values lie just outside the limits, apart from "x", the empty text and 180, which is
    // refused although it lies between 90 and 360. "$FF" shows that slot fields read hexadecimal
    // too.
    const Case cases[] = {
        {7, "-1", "0", " Value must be between 0 and 255 "},       {7, "256", "255", " Value must be between 0 and 255 "},
        {8, "256", "$FF", " Value must be between 0 and 255 "},    {9, "x", "0", " Value must be between 0 and 255 "},
        {10, "180", "90", "Range must be 90 or 360"},              {10, "361", "360", "Range must be 90 or 360"},
        {11, "6", "5", " Value must be between 0 and 5 "},         {12, "99", "100", " Value must be between 100 and 2000 "},
        {12, "2001", "2000", " Value must be between 100 and 2000 "}, {13, "0", "1", " Value must be between 1 and 20 "},
        {13, "21", "20", " Value must be between 1 and 20 "},      {14, "101", "100", " Value must be between 0 and 100 "},
        {14, "", "0", " Value must be between 0 and 100 "},
        {12, "-1", "100", " Value must be between 100 and 2000 "}, {13, "-3", "1", " Value must be between 1 and 20 "},
        {14, "-1", "0", " Value must be between 0 and 100 "},      {15, "-1", "0", " Value must be between 0 and 300 "},
        {15, "301", "300", " Value must be between 0 and 300 "},   {16, "-1", "0", " Value must be between 0 and 50 "},
        {16, "51", "50", " Value must be between 0 and 50 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Edit" << c.field << " '" << c.bad << "'");
        // Good values from earlier cases stay in the table. After the second case the lowest input
        // is 255 with the centre still at 127 and it passes, so the three inputs are not compared
        // with one another.
        Open();
        Type(c.field, QString::fromLatin1(c.bad));
        dialog->Button1()->click();
        ExpectRefused(QString::fromLatin1(c.message), dialog->Edit(c.field));
        EXPECT_EQ(dialog->Edit(c.field)->text(), c.bad);  // the field keeps what was typed
        messages.clear();
        // Typed into the dialog that was just refused, so the same opening must recover and close.
        Type(c.field, QString::fromLatin1(c.good));
        dialog->Button1()->click();
        EXPECT_TRUE(Closed());
        // No port field changed, so there is no notice about the next start either.
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(SettingsDialog, ChecksRunInOrderAndStopAtTheFirstFailure) {
    Open();
    // Four fields are wrong at once. Mending the reported one and pressing OK again brings up the
    // next, which gives the order: ports, init string, locator, slot fields.
    Type(2, QStringLiteral("70000"));
    Type(4, QStringLiteral("1,,2"));
    Type(5, QStringLiteral("JO22"));
    Type(10, QStringLiteral("180"));
    dialog->Button1()->click();
    ExpectRefused(kPortMessage, dialog->Edit(2));

    messages.clear();
    Type(2, QStringLiteral("438"));
    dialog->Button1()->click();
    ExpectRefused(kInitMessage, dialog->Edit(4));

    messages.clear();
    // An empty init string is valid, so this clears the second error.
    Type(4, QString());
    dialog->Button1()->click();
    ExpectRefused(QStringLiteral("Invalid WW-locator"), dialog->Edit(5));
    EXPECT_EQ(dialog->Edit(5)->text(), "JO22");

    messages.clear();
    Type(5, QStringLiteral("jo22ab"));  // the check upper-cases
    dialog->Button1()->click();
    ExpectRefused(QStringLiteral("Range must be 90 or 360"), dialog->Edit(10));
    EXPECT_EQ(table.Slot(1).RotationRange, 360);  // nothing applied
}

// With every slot field out of range, OK reports them one at a time in
// field order, whatever their places on the screen.
TEST_F(SettingsDialog, SlotFieldsAreCheckedInFieldOrder) {
    const std::map<int, QString> accepted = {{7, "0"},  {8, "0"},    {9, "0"},  {10, "90"},
                                             {11, "0"}, {12, "100"}, {13, "1"}, {14, "0"}};
    Open();
    // 9999 lies outside the range of all eight fields, so the order of the reports depends on the
    // dialog alone.
    for (const auto& [n, text] : accepted) Type(n, QStringLiteral("9999"));
    std::vector<int> reported;
    // Eight refusals and a ninth click that closes make nine rounds, 0 to 8. The bound ends the
    // loop if a field keeps being refused.
    for (size_t round = 0; round <= accepted.size() && !Closed(); ++round) {
        messages.clear();
        dialog->Button1()->click();
        for (const auto& [n, text] : accepted) {
            // The focus tells which field was refused. Typing the good text does not move the
            // focus, so one round records one field.
            if (messages.empty() || dialog->focusWidget() != dialog->Edit(n)) continue;
            reported.push_back(n);
            Type(n, text);
        }
    }
    EXPECT_EQ(reported, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(Closed());
}

TEST_F(SettingsDialog, PcioChoiceChecksTheCardInsteadOfThePortFields) {
    // The box lists cards 1 to 16, so its index is the card number less one. Card 0 gives -1, an
    // empty box, which the check then refuses.
    table.pcioPort = 0;
    Open();
    EXPECT_EQ(dialog->ComboBox2()->currentIndex(), -1);
    EXPECT_EQ(dialog->ComboBox2()->currentText(), "");
    ChoosePort(1);
    EXPECT_EQ(dialog->TabbedNotebook1()->currentIndex(), 1);
    Type(1, QStringLiteral("0x1B4"));  // not examined while PCIO is chosen
    Type(4, QStringLiteral("1,,3"));
    dialog->Button1()->click();
    ExpectRefused(kCardMessage, dialog->ComboBox2());

    messages.clear();
    // The check skips the port fields under PCIO, but applying still converts them, so this must
    // be a number before OK can close the dialog.
    Type(1, QStringLiteral("$1B4"));
    // Index 4 is card 5.
    dialog->ComboBox2()->setCurrentIndex(4);
    dialog->Button1()->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(table.pcioPort, 5);
    EXPECT_EQ(table.Init, "1,,3");  // stored unexamined
    EXPECT_TRUE(dialog->NextStart().UsePCIO);
}

TEST_F(SettingsDialog, ClickingThePcioTabByHandChangesNoCheck) {
    Open();
    // Turning the page is not a choice of port. The radio group stays on its first item and the
    // port fields are still checked.
    dialog->TabbedNotebook1()->setCurrentIndex(1);
    Type(1, QStringLiteral("0x1B4"));
    dialog->Button1()->click();
    ExpectRefused(kPortMessage, dialog->Edit(1));
    EXPECT_EQ(dialog->RadioGroup2Index(), 0);
}

TEST_F(SettingsDialog, UseComOpensOnThePcioChoiceAndOkTurnsItIntoUsePcio) {
    // The choice has two items and none for COM, so a table with UseCOM opens on the second.
    // Saving then stores what is shown: UsePCIO on, UseCOM off.
    table.UseCOM = true;
    table.pcioPort = 2;
    Open();
    EXPECT_EQ(dialog->RadioGroup2Index(), 1);
    EXPECT_TRUE(dialog->RadioGroup2Item(1)->isChecked());  // the last item
    EXPECT_EQ(dialog->TabbedNotebook1()->currentIndex(), 1);
    EXPECT_EQ(dialog->TabbedNotebook1()->tabText(1), "PCIO");

    dialog->SaveButton()->click();
    EXPECT_TRUE(Closed());
    const ConnectionSettings next = dialog->NextStart();
    EXPECT_TRUE(next.UsePCIO);
    EXPECT_FALSE(next.UseCOM);
    const IniFile ini = *IniFile::Read(file);
    // The fallback in each of these two reads is the opposite of the expected value, so a key
    // missing from the file fails the test.
    EXPECT_TRUE(ini.ReadBool("General", "UsePCIO", false));
    EXPECT_FALSE(ini.ReadBool("General", "UseCOM", true));
    // The run goes on as it started; the operator is told.
    EXPECT_TRUE(table.UseCOM);
    EXPECT_FALSE(table.UsePCIO);
    EXPECT_EQ(Texts(), std::vector<QString>{"The new port settings take effect when ZRK Rotator is started again."});
}

TEST_F(SettingsDialog, ConnectionChangesWaitForTheNextStartAndAreShownAgain) {
    Open();
    Type(1, QStringLiteral("$300"));
    dialog->CheckBoxSimulated()->setChecked(true);
    dialog->Button1()->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Texts(), std::vector<QString>{"The new port settings take effect when ZRK Rotator is started again, "
                                            "once they have been saved with Save."});
    // The tick keeps reading the port it has permission for.
    EXPECT_EQ(table.InputPort, 436);
    EXPECT_EQ(table.portAccess, PortAccess::Hardware);

    Open();
    EXPECT_EQ(dialog->Edit(1)->text(), "768");
    EXPECT_TRUE(dialog->CheckBoxSimulated()->isChecked());
    dialog->SaveButton()->click();  // nothing changed in this opening: no second word
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(messages.empty());
    RotorTable loaded;
    LoadSettings(loaded, links, file);
    EXPECT_EQ(loaded.InputPort, 768);
    EXPECT_EQ(loaded.portAccess, PortAccess::Simulated);

    // Typing back the values in force drops the change again.
    Open();
    Type(1, QStringLiteral("436"));
    dialog->CheckBoxSimulated()->setChecked(false);
    dialog->Button1()->click();
    EXPECT_EQ(dialog->NextStart(), ConnectionSettings::Of(table));
}

TEST_F(SettingsDialog, APortFieldThatIsNoNumberStopsTheApplyUnderPcio) {
    // A valid card lets the checks pass, which takes OK on to the apply where the conversion
    // fails.
    table.pcioPort = 1;
    table.ShowAzi = false;
    table.Sound = true;
    Open();
    ChoosePort(1);
    dialog->CheckBox9()->setChecked(true);  // step 1: applied
    Type(1, QStringLiteral("$200"));        // step 2: applied
    Type(2, QStringLiteral("0x1B6"));       // stops here
    Type(4, QStringLiteral("5"));           // step 3: not reached
    dialog->CheckBox5()->setChecked(false); // step 10: not reached
    dialog->Button1()->click();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text, "'0x1B6' is not a valid integer value");
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(table.ShowAzi);
    // The apply runs step by step and is not undone. The first port, $200, is already kept, the
    // second stays at 438, and the choice of PCIO is not reached.
    EXPECT_EQ(dialog->NextStart().InputPort, 0x200);
    EXPECT_EQ(dialog->NextStart().OutputPort, 438);
    EXPECT_FALSE(dialog->NextStart().UsePCIO);
    EXPECT_EQ(table.Init, "");
    EXPECT_TRUE(table.Sound);
}

TEST_F(SettingsDialog, ADisabledSlotShowsItsValuesBeforeLoadingAndTheyAreChecked) {
    // Slot 2 was not enabled by the fixture, so it still holds its values from before loading: the
    // name N/A and a range of 359.
    table.SelectedRotor = 2;
    Open();
    EXPECT_EQ(dialog->GroupBox2()->title(), "Current Rotator 2");
    EXPECT_EQ(dialog->Edit(6)->text(), "N/A");
    EXPECT_EQ(dialog->Edit(10)->text(), "359");
    dialog->Button1()->click();
    // 359 is neither 90 nor 360, so OK is refused although the operator typed nothing.
    ExpectRefused(QStringLiteral("Range must be 90 or 360"), dialog->Edit(10));
    messages.clear();
    Type(10, QStringLiteral("360"));
    dialog->Button1()->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(table.Slot(2).RotationRange, 360);
    // Applying changes the slot's values but does not switch the slot on.
    EXPECT_FALSE(table.Slot(2).Enabled);
}

TEST_F(SettingsDialog, RenamingToNaAndSavingWritesTheNameWithTheOtherKeys) {
    Open();
    Type(6, QStringLiteral("N/A"));
    Type(14, QStringLiteral("25"));
    dialog->SaveButton()->click();
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(table.Slot(1).Enabled);  // until the next start
    const IniFile ini = *IniFile::Read(file);
    EXPECT_EQ(ini.ReadString("Rotor1", "Name", ""), "N/A");
    EXPECT_EQ(ini.ReadInteger("Rotor1", "BreakTime", 0), 25);
    EXPECT_TRUE(ini.Find("Rotor1", "Input255").has_value());
    RotorTable next;
    LoadSettings(next, links, file);
    EXPECT_FALSE(next.Slot(1).Enabled);
}

TEST_F(SettingsDialog, SaveDoesNotWriteTheChangedLocator) {
    // The file starts with a locator of its own, so the test can tell a locator left alone from
    // one never written.
    WriteText(file, "[User]\nLocator=JO11SL\n");
    Open();
    Type(5, QStringLiteral("JO22AB"));
    dialog->SaveButton()->click();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(table.Locator, "JO22AB");
    EXPECT_EQ(IniFile::Read(file)->ReadString("User", "Locator", ""), "JO11SL");
}

TEST_F(SettingsDialog, CancelAndEscapeApplyNothingAndReopeningShowsTheStoredValues) {
    SaveSettings(table, links, file);
    const std::string before = ReadText(file);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Open();
        Type(1, QStringLiteral("500"));
        Type(5, QStringLiteral("KP20LE"));
        Type(6, QStringLiteral("Other"));
        Type(10, QStringLiteral("90"));
        dialog->CheckBox5()->setChecked(false);
        ChoosePort(1);
        if (escape) QTest::keyClick(dialog->Edit(6), Qt::Key_Escape);
        else dialog->CancelButton()->click();
        EXPECT_TRUE(Closed());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(table.Locator, "JO11SL");
        EXPECT_EQ(dialog->NextStart(), ConnectionSettings::Of(table));
        const std::string after = dir.File("after.Ini");
        SaveSettings(table, links, after);
        EXPECT_EQ(ReadText(after), before);

        Open();
        EXPECT_EQ(dialog->Edit(1)->text(), "436");
        EXPECT_EQ(dialog->Edit(6)->text(), "Tower");
        EXPECT_TRUE(dialog->CheckBox5()->isChecked());
        EXPECT_EQ(dialog->RadioGroup2Index(), 0);
        dialog->CancelButton()->click();
    }
}

TEST_F(SettingsDialog, EnterPressesOk) {
    Open();
    Type(6, QStringLiteral("Mast"));
    // The line edit lets Return through to QDialog, which presses the default button, Button1.
    QTest::keyClick(dialog->Edit(6), Qt::Key_Return);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(table.Slot(1).Name, "Mast");
}

TEST_F(SettingsDialog, EditsGoToTheSlotShownAtOpeningWhateverIsSelectedMeanwhile) {
    test::EnableWithFileDefaults(table, 2, "Beam");
    Open();
    Type(6, QStringLiteral("Mast"));
    Type(13, QStringLiteral("9"));
    table.SelectedRotor = 2;  // a remote macro while the dialog is open
    // The edits belong to the slot whose values were shown, number 1. Following SelectedRotor at
    // this point would give slot 2 the name Mast and a delta of 9.
    dialog->Button1()->click();
    EXPECT_EQ(table.Slot(1).Name, "Mast");
    EXPECT_EQ(table.Slot(1).MinimumDelta, 9);
    EXPECT_EQ(table.Slot(2).Name, "Beam");
    EXPECT_EQ(table.Slot(2).MinimumDelta, 3);
}

TEST_F(SettingsDialog, OkAppliesAndRebuildsTheCalibration) {
    Open();
    // Taken as a copy before OK, because applying builds the calibration anew. Entry 127 is the
    // one for the centre input, where a change from south to north must show.
    const int16_t atCentreBefore = table.Slot(1).Calibration[127];
    dialog->RadioButton1()->setChecked(true);  // centre north
    dialog->Button1()->click();
    EXPECT_FALSE(table.Slot(1).CenterSouth);
    EXPECT_NE(table.Slot(1).Calibration[127], atCentreBefore);
    EXPECT_FALSE(std::filesystem::exists(file));  // OK writes nothing
}

TEST_F(SettingsDialog, SaveThenLoadGivesBackEveryEditedField) {
    WriteText(file, "[Rotor1]\nBitcw=3\n");
    Open();
    Type(1, QStringLiteral("$300"));
    Type(2, QStringLiteral("769"));
    Type(3, QStringLiteral(" 770"));
    Type(4, QStringLiteral("1,$FF"));
    dialog->CheckBoxSimulated()->setChecked(true);
    dialog->CheckBox2()->setChecked(true);
    dialog->CheckBox3()->setChecked(true);
    dialog->CheckBox1()->setChecked(true);
    dialog->CheckBox7()->setChecked(false);
    dialog->CheckBox9()->setChecked(true);
    dialog->CheckBox6()->setChecked(true);
    dialog->CheckBox10()->setChecked(true);
    dialog->CheckBox5()->setChecked(false);
    dialog->ComboBox2()->setCurrentIndex(7);
    dialog->ComboBox1()->setCurrentIndex(4);
    Type(6, QStringLiteral("Mast"));
    Type(7, QStringLiteral("10"));
    Type(8, QStringLiteral("120"));
    Type(9, QStringLiteral("250"));
    Type(10, QStringLiteral("90"));
    Type(11, QStringLiteral("2"));
    Type(12, QStringLiteral("1500"));
    Type(13, QStringLiteral("7"));
    Type(14, QStringLiteral("20"));
    dialog->CheckBox4()->setChecked(true);
    dialog->RadioButton1()->setChecked(true);
    dialog->SaveButton()->click();
    ASSERT_TRUE(Closed());

    RotorTable t;
    LoadSettings(t, links, file);
    EXPECT_EQ(t.InputPort, 0x300);
    EXPECT_EQ(t.OutputPort, 769);
    EXPECT_EQ(t.InitPort, 770);
    EXPECT_EQ(t.Init, "1,$FF");
    EXPECT_EQ(t.InitBytes, (std::vector<uint8_t>{1, 255}));
    EXPECT_EQ(t.portAccess, PortAccess::Simulated);
    EXPECT_EQ(t.MaskXORInput, 255);
    EXPECT_EQ(t.MaskXOROutput, 255);
    EXPECT_TRUE(t.Again);
    EXPECT_FALSE(t.AutoRotate);
    EXPECT_TRUE(t.ShowAzi);
    EXPECT_TRUE(t.UseLibrary);
    EXPECT_TRUE(t.ShowMyLoc);
    EXPECT_FALSE(t.Sound);
    EXPECT_EQ(t.pcioPort, 8);
    EXPECT_EQ(t.comPort, 5);
    EXPECT_FALSE(t.UsePCIO);
    const RotorSlot& s = t.Slot(1);
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.Name, "Mast");
    EXPECT_EQ(s.MinInput, 10);
    EXPECT_EQ(s.CenterInput, 120);
    EXPECT_EQ(s.MaxInput, 250);
    EXPECT_EQ(s.RotationRange, 90);
    EXPECT_EQ(s.Smooth, 2);
    EXPECT_EQ(s.MaxTurnTime, 1500);
    EXPECT_EQ(s.MinimumDelta, 7);
    EXPECT_EQ(s.BreakTime, 20);
    EXPECT_TRUE(s.ReverseControl);
    EXPECT_FALSE(s.CenterSouth);
    EXPECT_EQ(s.Calibration, table.Slot(1).Calibration);
    EXPECT_EQ(s.Bitcw, 8);  // the hand-made key survives
}

TEST_F(SettingsDialog, AFailedSaveKeepsTheDialogOpenAndTheDiskUnchanged) {
    const std::string blocker = dir.File("blocker");
    WriteText(blocker, "not a folder");
    const std::string unwritable = blocker + "/zerodida.Ini";
    dialog = std::make_unique<TTurndeskSettings>(table, links, unwritable);
    Open();
    Type(6, QStringLiteral("Mast"));
    Type(1, QStringLiteral("600"));
    dialog->SaveButton()->click();
    ASSERT_EQ(messages.size(), 1u);  // no word about the next start: nothing was kept
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text, QString::fromStdString("Unable to write to " + unwritable));
    EXPECT_FALSE(Closed());
    EXPECT_EQ(table.Slot(1).Name, "Mast");  // applied in memory all the same
    EXPECT_EQ(ReadText(blocker), "not a folder");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(SettingsDialog, TypedLocatorLettersBecomeUpperCaseAndSixAtMost) {
    Open();
    dialog->Edit(5)->clear();
    // Keys are sent instead of calling setText(), because upper-casing belongs to typing; a stored
    // jo22ab is shown as it is. The length limit of six drops the last two letters.
    QTest::keyClicks(dialog->Edit(5), QStringLiteral("jo22abcd"));
    EXPECT_EQ(dialog->Edit(5)->text(), "JO22AB");
    dialog->Edit(6)->clear();
    QTest::keyClicks(dialog->Edit(6), QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(dialog->Edit(6)->text(), "abcdefghij");
}

TEST_F(SettingsDialog, HintsShowOnlyWhileSwitchedOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Open() runs its own event loop and returns when the dialog closes, so the checks are
        // queued to run inside it and end by pressing Cancel.
        QTimer::singleShot(0, dialog.get(), [&] {
            QToolTip::hideText();
            QWidget* edit = dialog->Edit(1);
            // Sent straight to the field, which spares the wait for the mouse to rest there. The
            // dialog must stop the event while hints are off.
            QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(edit, &hint);
            EXPECT_EQ(QToolTip::isVisible(), on);
            if (on) {
                EXPECT_EQ(QToolTip::text(), "Input port adress in $hex or decimal 0-$FFFF");
            }
            QToolTip::hideText();
            dialog->CancelButton()->click();
        });
        dialog->Open(on);
        // The switch is still readable after the dialog has closed.
        EXPECT_EQ(dialog->HintsOn(), on);
    }
}

TEST_F(SettingsDialog, CaptionsHintsAndKeyboardRoles) {
    EXPECT_EQ(dialog->windowTitle(), "ZRK Rotator defaults");
    EXPECT_EQ(dialog->GroupBox1()->title(), "Settings");
    EXPECT_EQ(dialog->GroupBox2()->title(), "Rotator parameters");  // before the first opening
    struct Control {
        QWidget* widget;
        const char* caption;
        const char* hint;
    };
    // The table below holds check boxes, push buttons and radio buttons. They share
    // QAbstractButton, which is where text() comes from, so the cast needs no test of the type.
    const auto check = [](QWidget* w) { return static_cast<QAbstractButton*>(w); };
    const Control controls[] = {
        {dialog->CheckBox7(), "AutoRot", "Start rotating when releasing Mouse"},
        {dialog->CheckBox9(), "Azi", "Show AZI on rotatorview"},
        {dialog->CheckBox6(), "ZRK.LIB", "Use ZRK.LIB to find locator."},
        {dialog->CheckBox10(), "MyLoc", "Show MyLocator in rotatorview"},
        {dialog->CheckBox5(), "Sound", "Play sound when rotating"},
        {dialog->CheckBox2(), "Invert", "Invert input from rotator control logic."},
        {dialog->CheckBox3(), "Invert", "Invert Output to rotator control logic."},
        {dialog->CheckBox1(), "Re-Init", "Re-Send Init-string to initport at any command."},
        {dialog->CheckBox4(), "Reverse Control", "Check if rotatation in wrong direction."},
        {dialog->SaveButton(), "Save", "Accept & Save current settings in INI"},
        {dialog->CancelButton(), "Cancel", "Do NOT accept changes and return"},
        {dialog->Button1(), "OK", "Accept changes and return."},
        {dialog->RadioGroup2Item(0), "Parallel (e.g. 8255)", ""},
        {dialog->RadioGroup2Item(1), "PCIO (via RUZEVAD)", ""},
        {dialog->RadioButton1(), "North", ""},
        {dialog->RadioButton2(), "South", ""},
    };
    for (const Control& c : controls) {
        EXPECT_EQ(check(c.widget)->text(), c.caption);
        EXPECT_EQ(c.widget->toolTip(), c.hint) << c.caption;
    }
    const char* const fieldHints[] = {
        "Input port adress in $hex or decimal 0-$FFFF",
        "Output port adress in $hex or decimal 0-$FFFF",
        "Initialization port adress in $hex or decimal 0-$FFFF",
        "Initilazation string in $hex or decimal, separated by comma's.",
        "Your WW-locator",
        "Type a name to identfy the rotator",
        "Lowest inputvalue (0-255)",
        "Midscale input value (0-255)",
        "Highest input value (0-255)",
        "Rotationrange (90 or 360)",
        "Integration on input (0-5)",
        "Max. rotation time x 0.1 s (100-2000)",
        "Minimum rotation angle (1-20)",
        "Break release delay-time x 0.1 s (0-100)",
    };
    for (int n = 1; n <= 14; ++n) EXPECT_EQ(dialog->Edit(n)->toolTip(), fieldHints[n - 1]) << "Edit" << n;
    // Label and field numbers do not run in step: Label8 reads MaxInput and Label9 Center, while
    // Edit8 holds the centre and Edit9 the highest input.
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Input"},    {"Label2", "Output"},  {"Label3", "Init"},      {"Label4", "Init string"},
        {"Label5", "MyLocator"}, {"Label6", "Name"},   {"Label7", "MinInput"},  {"Label8", "MaxInput"},
        {"Label9", "Center"},   {"Label10", "Range"},  {"Label11", "Smooth"},   {"Label12", "MaxTime"},
        {"Label13", "Delta"},   {"Label14", "BrkTime"}, {"Label15", "card #"},  {"Label16", "ComPort:"},
    };
    for (const auto& [name, caption] : labels) {
        const QLabel* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        // Ends the test before a label that was not found is dereferenced.
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), caption);
    }
    EXPECT_EQ(dialog->RadioGroup2()->title(), "Use port:");
    EXPECT_EQ(dialog->RadioGroup2()->toolTip(), "Must restart ZERODIDA after changing this setting.");
    EXPECT_EQ(dialog->RadioGroup1()->title(), "Center Position");
    EXPECT_EQ(dialog->RadioGroup1()->toolTip(), "Center Scale position of Azi-rotator");
    EXPECT_EQ(dialog->ComboBox2()->toolTip(), "Choose PCIO-rack cardnumber");
    EXPECT_EQ(dialog->ComboBox2()->count(), 16);
    EXPECT_EQ(dialog->ComboBox1()->toolTip(), "Choose a free communications port");
    EXPECT_EQ(dialog->ComboBox1()->itemText(7), "COM 8");
    EXPECT_FALSE(dialog->CheckBoxSimulated()->toolTip().isEmpty());
    QTabWidget* book = dialog->TabbedNotebook1();
    ASSERT_EQ(book->count(), 3);
    EXPECT_EQ(book->tabText(0), "Par");
    EXPECT_EQ(book->tabText(1), "PCIO");
    EXPECT_EQ(book->tabText(2), "");
    // The default button is the one that Enter presses, so this must be OK and not Save.
    EXPECT_TRUE(dialog->Button1()->isDefault());
    EXPECT_FALSE(dialog->SaveButton()->isDefault());
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a close button in the frame, the dialog is left through its own buttons or Escape.
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->Edit(5)->maxLength(), 6);
    EXPECT_EQ(dialog->Edit(6)->maxLength(), 10);
}

// Tab walks the fields in their design order: down the left group, then
// the right group row by row, left to right.
TEST_F(SettingsDialog, TabOrderFollowsTheDesign) {
    Open();
    std::vector<std::string> order;
    for (QWidget* w = dialog->nextInFocusChain(); w != dialog.get(); w = w->nextInFocusChain()) {
        const std::string name = w->objectName().toStdString();
        // Qt's own parts of the notebook and the unnamed port items aside.
        if ((w->focusPolicy() & Qt::TabFocus) && !name.empty() && !name.starts_with("qt_") &&
            w->isVisibleTo(dialog.get()))
            order.push_back(name);
    }
    const std::vector<std::string> expected = {
        "CheckBox7", "CheckBox9", "CheckBox6", "CheckBox10", "CheckBox5", "Edit5", "TabbedNotebook1",
        "Edit1", "CheckBox2", "Edit2", "CheckBox3", "Edit3", "CheckBox1", "Edit4", "CheckBoxSimulated",
        "Edit6", "CalibrateButton", "Edit7", "Edit8", "Edit9", "Edit12", "Edit10", "Edit11", "Edit13", "Edit14", "Edit15", "Edit16",
        "CheckBox4", "RadioButton1", "RadioButton2", "DriveButton",
        "Save", "Cancel", "Button1"};
    EXPECT_EQ(order, expected);
}

// Design rectangles relative to the dialog, for the layout checks.
QRect InDialog(const QWidget* w, const QWidget* dialog) {
    // geometry() is relative to the parent, and these controls sit in different groups. Mapping
    // them to the dialog makes their places comparable.
    return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
}

TEST_F(SettingsDialog, LayoutKeepsTheDesignAreasAndNothingOverlapsOrIsClipped) {
    Open();
    EXPECT_EQ(dialog->size(), QSize(Scaled(378), Scaled(481)));
    EXPECT_EQ(dialog->GroupBox1()->geometry(), QRect(0, 0, Scaled(198), Scaled(434)));
    // One pixel of play for rounding: the groups take 198 and 178 of the 378 design units, and the
    // scaled parts need not add up exactly.
    EXPECT_NEAR(dialog->GroupBox2()->width(), Scaled(178), 1);
    EXPECT_EQ(dialog->GroupBox2()->height(), Scaled(434));
    // QRect::right() is x + width - 1, so the last column of a dialog of that width is width() -
    // 1.
    EXPECT_EQ(dialog->GroupBox2()->geometry().right(), dialog->width() - 1);
    EXPECT_GT(dialog->GroupBox2()->x(), dialog->GroupBox1()->geometry().right());

    // The buttons: one row below the groups, Save, Cancel, OK from left to right.
    const QPushButton* row[] = {dialog->SaveButton(), dialog->CancelButton(), dialog->Button1()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(row[i]->y(), dialog->GroupBox1()->geometry().bottom());
        EXPECT_LE(row[i]->geometry().bottom(), dialog->height() - 1);
        if (i > 0) {
            EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right());
        }
    }

    // Every control inside its parent, siblings apart, captions in full.
    for (int page = 0; page < 3; ++page) {
        // Widgets on a page that is not in front are invisible and would be skipped, so each page
        // is brought forward in turn.
        dialog->TabbedNotebook1()->setCurrentIndex(page);
        QList<QWidget*> parents = dialog->findChildren<QWidget*>();
        // findChildren() does not return the dialog itself, yet its own direct children need
        // checking too.
        parents.prepend(dialog.get());
        for (QWidget* parent : parents) {
            // Only the dialog's own containers; the inner parts of Qt's
            // compound widgets are theirs.
            if (!parent->isVisible() || !(parent == dialog.get() || qobject_cast<QGroupBox*>(parent) ||
                                          parent->objectName().startsWith(QLatin1String("Page"))))
                continue;
            const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (int i = 0; i < children.size(); ++i) {
                const QWidget* a = children[i];
                if (!a->isVisible()) continue;
                const std::string name = a->objectName().toStdString() + " in " + parent->objectName().toStdString();
                EXPECT_TRUE(parent->rect().contains(a->geometry())) << name;
                // A caption that needs more room than its control has is cut off.
                if (const auto* push = qobject_cast<const QPushButton*>(a)) {
                    // The extra 8 pixels leave room for the button's frame around the text.
                    EXPECT_LE(push->fontMetrics().horizontalAdvance(push->text()) + 8, push->width()) << name;
                } else if (qobject_cast<const QLabel*>(a) || qobject_cast<const QAbstractButton*>(a)) {
                    EXPECT_LE(a->sizeHint().width(), a->width()) << name;
                }
                // Starting after i compares each pair once and no widget with itself.
                for (int j = i + 1; j < children.size(); ++j) {
                    if (!children[j]->isVisible()) continue;
                    EXPECT_FALSE(a->geometry().intersects(children[j]->geometry()))
                        << name << " and " << children[j]->objectName().toStdString();
                }
            }
        }
    }
    // Top to bottom in the left group as listed: check boxes, locator, port choice, notebook.
    const QWidget* d = dialog.get();
    EXPECT_LT(InDialog(dialog->CheckBox7(), d).bottom(), InDialog(dialog->CheckBox6(), d).top());
    // Equal tops mean that the two boxes share a row.
    EXPECT_EQ(InDialog(dialog->CheckBox7(), d).top(), InDialog(dialog->CheckBox9(), d).top());
    EXPECT_LT(InDialog(dialog->CheckBox5(), d).bottom(), InDialog(dialog->Edit(5), d).top());
    EXPECT_LT(InDialog(dialog->Edit(5), d).bottom(), InDialog(dialog->RadioGroup2(), d).top());
    EXPECT_LT(InDialog(dialog->RadioGroup2(), d).bottom(), InDialog(dialog->TabbedNotebook1(), d).top());
    EXPECT_LT(InDialog(dialog->CheckBox4(), d).bottom(), InDialog(dialog->RadioGroup1(), d).top());
}

// The main window's Settings > Defaults with this dialog behind it.
class DefaultsThroughTheMainWindow : public SettingsDialog {
protected:
    void SetUp() override {
        SettingsDialog::SetUp();
        MainWindowServices services;
        services.openSettings = [this](QWidget*, bool hintsOn) { dialog->Open(hintsOn); };
        window = std::make_unique<TForm1>(heartbeat, services);
    }
    void TearDown() override {
        window.reset();
        SettingsDialog::TearDown();
    }
    test::FakePorts ports;
    ProgramDrives drives{table, ports};
    Heartbeat heartbeat{table, drives};
    std::unique_ptr<TForm1> window;
};

TEST_F(DefaultsThroughTheMainWindow, LabelsFollowTheSwitchesAfterOkAndTicksRunMeanwhile) {
    table.ShowAzi = true;
    table.ShowMyLoc = false;
    window->FormCreate();
    window->show();
    // Label5 of the main window, not the dialog's label of that name. It starts visible because
    // ShowAzi is set before FormCreate().
    ASSERT_FALSE(test::DesignChild<QLabel>(*window, "Label5")->isHidden());
    size_t readsWhileOpen = 0;
    // Queued before Defaults1Click(), which returns only when the dialog has closed.
    QTimer::singleShot(0, dialog.get(), [&] {
        EXPECT_EQ(dialog->GroupBox2()->title(), "Current Rotator 1");
        const size_t before = ports.events.size();
        // qWait() keeps handling events, so the control timer can fire. Counting the port events
        // before and after shows whether the open dialog holds it up.
        QTest::qWait(500);  // the control tick goes on while the dialog is open
        readsWhileOpen = ports.events.size() - before;
        dialog->CheckBox9()->setChecked(false);
        dialog->CheckBox10()->setChecked(true);
        dialog->Button1()->click();
    });
    window->Defaults1Click();
    EXPECT_GE(readsWhileOpen, 2u);
    // The two switches were flipped in opposite directions, so a window that did not refresh, or
    // that mixed up the labels, would fail here.
    EXPECT_TRUE(test::DesignChild<QLabel>(*window, "Label5")->isHidden());
    EXPECT_FALSE(test::DesignChild<QLabel>(*window, "Label8")->isHidden());
    EXPECT_FALSE(table.ShowAzi);
    EXPECT_TRUE(table.ShowMyLoc);
}

}  // namespace
}  // namespace zrk
