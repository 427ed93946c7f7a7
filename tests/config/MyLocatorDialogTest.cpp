// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/MyLocatorDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TempDir.h"
#include "app/Heartbeat.h"
#include "config/Settings.h"
#include "io/ProgramDrives.h"
#include "platform/DesignSize.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "support/DesignChild.h"
#include "support/FakePorts.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// The ways to end the dialog, carried out by CloseBy. Escape and SystemMenu are kept apart because
// they differ: Escape cancels, while closing the window accepts the text like OK. Failure traces
// show the number, from 0 for Ok to 4 for SystemMenu.
enum class Close { Ok, Enter, Cancel, Escape, SystemMenu };

// One dialog serves every run within a test, as in the program, so whatever a run leaves in its
// field or its box meets the next opening.
class NewLocator : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages are collected here so that the tests can check their kind and text.
        SetMessageHandler([this](const MessageRecord& m) { messages.push_back(m); });
        WriteText(file, "[User]\nLocator=JO11SL\n");
    }
    // The handler holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { SetMessageHandler(nullptr); }

    // Runs the exchange; `act` works on the open dialog, which it must close.
    bool Run(const std::function<void()>& act) {
        // The timer has to be set first, because RunMyLocator returns only after the dialog has
        // closed. It fires in the dialog's event loop, while `act` is still alive in the waiting
        // call.
        QTimer::singleShot(0, &dialog, [&] {
            // The failure is recorded without returning: `act` must still run and close the
            // dialog, or the test would hang.
            if (!QTest::qWaitForWindowExposed(&dialog)) ADD_FAILURE() << "dialog not shown";
            act();
        });
        return dialog.RunMyLocator(table, file);
    }
    void CloseBy(Close how) {
        switch (how) {
        case Close::Ok: dialog.OKBtn()->click(); break;
        // The key goes to the field, not to the button, so this also checks that Return in the
        // field reaches OK.
        case Close::Enter: QTest::keyClick(dialog.Edit1(), Qt::Key_Return); break;
        case Close::Cancel: dialog.CancelBtn()->click(); break;
        case Close::Escape: QTest::keyClick(dialog.Edit1(), Qt::Key_Escape); break;
        case Close::SystemMenu: dialog.close(); break;
        }
    }
    // Types into Edit1 as the operator does: select all, then the keys.
    void Type(const QString& text) {
        dialog.Edit1()->selectAll();
        // Sending an empty text would press no key and leave the selected text in place, so it is
        // deleted instead.
        if (text.isEmpty()) dialog.Edit1()->del();
        else QTest::keyClicks(dialog.Edit1(), text);
    }
    // Reads the file anew, so it shows what was really saved and not what the dialog or the table
    // holds.
    std::optional<std::string> LocatorInFile() const {
        return IniFile::Read(file)->Find("User", "Locator");
    }

    TempDir dir;
    // Some tests point this elsewhere; Run passes the value it has at the time of the call.
    std::string file = dir.File("zerodida.Ini");
    RotorTable table;
    std::vector<MessageRecord> messages;
    TBtnBottomDlg3 dialog;
};

TEST_F(NewLocator, TypedTextAndTheWayOfClosing) {
    struct Case {
        const char* typed;
        bool makeDefault;
        Close how;
        const char* locator;  // own locator afterwards
        const char* inFile;   // User / Locator afterwards
        bool invalid;         // "Invalid Locator" shown
    };
    // "jo22ab" without the tick is used for this session but leaves JO11SL in the file. Of
    // "JO22ABCD" only the first six characters count. The refused ones are too short, hold a
    // blank, start with letters beyond R, the last one allowed in the first pair, or are empty.
    const Case cases[] = {
        {"jo22ab", true, Close::Ok, "JO22AB", "JO22AB", false},
        {"jo22ab", false, Close::Ok, "JO22AB", "JO11SL", false},
        {"JO22ABCD", true, Close::Enter, "JO22AB", "JO22AB", false},
        {"jo11sl", true, Close::Ok, "JO11SL", "JO11SL", false},  // the same again: nothing written
        {"JO22", true, Close::Ok, "JO11SL", "JO11SL", true},
        {"JO22 AB", true, Close::Ok, "JO11SL", "JO11SL", true},
        {"SS22AB", true, Close::Ok, "JO11SL", "JO11SL", true},
        {"", true, Close::Ok, "JO11SL", "JO11SL", true},
        {"JO22AB", true, Close::Cancel, "JO11SL", "JO11SL", false},
        {"JO22AB", true, Close::Escape, "JO11SL", "JO11SL", false},
        {"jo22ab", true, Close::SystemMenu, "JO22AB", "JO22AB", false},  // closing acts like OK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.typed << "' closed by " << static_cast<int>(c.how));
        // File, table and messages are reset for each case, since an accepted locator would
        // otherwise carry over into the next one.
        WriteText(file, "[User]\nLocator=JO11SL\n");
        table.Locator = "JO11SL";
        messages.clear();
        const bool labelShowsLocator = Run([&] {
            // The field starts from the locator in force, and the box unticked, whatever the case
            // before left in them.
            EXPECT_EQ(dialog.Edit1()->text(), "JO11SL");
            EXPECT_FALSE(dialog.CheckBoxDef()->isChecked());
            Type(QString::fromLatin1(c.typed));
            dialog.CheckBoxDef()->setChecked(c.makeDefault);
            CloseBy(c.how);
        });
        // True after Cancel and after a refused text as well: the result says whether the label
        // may show table.Locator, not whether the locator changed.
        EXPECT_TRUE(labelShowsLocator);
        EXPECT_EQ(table.Locator, c.locator);
        EXPECT_EQ(LocatorInFile(), c.inFile);
        if (c.invalid) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, MessageKind::Information);
            EXPECT_EQ(messages[0].text, "Invalid Locator");
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(NewLocator, OnlyAChangeIsWritten) {
    // Any write would respell the key line.
    const std::string before = "[User]\nlocator = JO11SL\n";
    // The key is in lower case with blanks around the equals sign, so even a write of the same
    // value would alter the line and show up in the comparison below.
    WriteText(file, before);
    Run([&] {
        Type(QStringLiteral("jo11sl"));
        dialog.CheckBoxDef()->setChecked(true);
        dialog.OKBtn()->click();
    });
    EXPECT_EQ(ReadText(file), before);
}

TEST_F(NewLocator, ALowerCaseLocatorFromTheFileCountsAsAChange) {
    WriteText(file, "[User]\nLocator=jo22ab\n");
    LinkSettings links;
    LoadSettings(table, links, file);
    ASSERT_EQ(table.Locator, "jo22ab");
    Run([&] {
        dialog.CheckBoxDef()->setChecked(true);
        dialog.OKBtn()->click();
    });
    EXPECT_EQ(table.Locator, "JO22AB");
    EXPECT_EQ(LocatorInFile(), "JO22AB");
}

TEST_F(NewLocator, CancelPutsBackTheTextOfTheFirstPaintEvenAfterARepaint) {
    table.Locator = "KP20LE";
    Run([&] {
        EXPECT_EQ(dialog.RememberedText(), "KP20LE");
        Type(QStringLiteral("JO22AB"));
        dialog.CheckBoxDef()->setChecked(true);
        // Called by hand to stand for a later paint. If it stored the text again, Cancel would put
        // back the typed JO22AB instead of KP20LE.
        dialog.FormPaint();  // the window uncovered after typing
        EXPECT_EQ(dialog.RememberedText(), "KP20LE");
        dialog.CancelBtn()->click();
    });
    EXPECT_EQ(dialog.Edit1()->text(), "KP20LE");
    EXPECT_EQ(table.Locator, "KP20LE");
    // The file still has the locator from SetUp, although the box was ticked: Cancel ignores the
    // tick.
    EXPECT_EQ(LocatorInFile(), "JO11SL");
}

TEST_F(NewLocator, EveryOpeningStartsUntickedWithTheFocusInTheField) {
    // The first pass ticks the box and accepts, so the second one shows whether the tick is
    // cleared at opening.
    for (int opening = 0; opening < 2; ++opening) {
        Run([&] {
            EXPECT_FALSE(dialog.CheckBoxDef()->isChecked());
            EXPECT_EQ(dialog.focusWidget(), dialog.Edit1());
            dialog.CheckBoxDef()->setChecked(true);
            dialog.OKBtn()->click();
        });
    }
}

TEST_F(NewLocator, AFailedWriteSaysSoAndKeepsTheLabel) {
    // A path below a regular file cannot be created by any user, so the write fails even when the
    // tests run as root, where a read-only folder would not stop it.
    const std::string blocker = dir.File("blocker");
    WriteText(blocker, "not a folder");
    file = blocker + "/zerodida.Ini";
    const bool labelShowsLocator = Run([&] {
        Type(QStringLiteral("JO22AB"));
        dialog.CheckBoxDef()->setChecked(true);
        dialog.OKBtn()->click();
    });
    // False tells the caller to leave its label alone, although the new locator is already in the
    // table.
    EXPECT_FALSE(labelShowsLocator);
    EXPECT_EQ(table.Locator, "JO22AB");  // in force all the same
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text, QString::fromStdString("Unable to write to " + file));
    EXPECT_EQ(ReadText(blocker), "not a folder");
}

TEST_F(NewLocator, WindowCaptionsAndLayout) {
    EXPECT_EQ(dialog.windowTitle(), "New Locator");
    EXPECT_EQ(dialog.LabelQuestion()->text(), "New Locator:");
    EXPECT_EQ(dialog.CheckBoxDef()->text(), "Make New Default");
    EXPECT_EQ(dialog.OKBtn()->text(), "OK");
    EXPECT_EQ(dialog.CancelBtn()->text(), "Cancel");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(dialog.size(), QSize(Scaled(229), Scaled(177)));
    EXPECT_NEAR(dialog.Bevel1()->width(), Scaled(208), 1);
    EXPECT_NEAR(dialog.Bevel1()->height(), Scaled(109), 1);
    // geometry() is relative to the parent, so these comparisons hold as long as the widgets lie
    // directly on the dialog and not inside the bevel.
    const QRect bevel = dialog.Bevel1()->geometry();
    for (const QWidget* inside : {static_cast<QWidget*>(dialog.LabelQuestion()), static_cast<QWidget*>(dialog.Edit1()),
                                  static_cast<QWidget*>(dialog.CheckBoxDef())})
        EXPECT_TRUE(bevel.contains(inside->geometry())) << inside->objectName().toStdString();
    // QRect::bottom() is the last row inside the widget, so a greater y means that the two do not
    // overlap.
    EXPECT_LT(dialog.LabelQuestion()->geometry().bottom(), dialog.Edit1()->y());
    EXPECT_LT(dialog.Edit1()->geometry().bottom(), dialog.CheckBoxDef()->y());
    // The caption has to fit the width of the box, or its end would be cut off.
    EXPECT_LE(dialog.CheckBoxDef()->sizeHint().width(), dialog.CheckBoxDef()->width());
    for (const QPushButton* b : {dialog.OKBtn(), dialog.CancelBtn()}) {
        EXPECT_GT(b->y(), bevel.bottom());
        EXPECT_TRUE(dialog.rect().contains(b->geometry()));
    }
    EXPECT_GT(dialog.CancelBtn()->x(), dialog.OKBtn()->geometry().right());
}

// The main window's Edit > My Locator with this dialog behind it.
TEST_F(NewLocator, TheMainWindowLabelShowsTheLocatorUnlessTheWriteFailed) {
    test::FakePorts ports;
    MainWindowServices services;
    services.myLocator = [this](QWidget*) { return dialog.RunMyLocator(table, file); };
    table.Locator = "JO11SL";
    ProgramDrives drives(table, ports);
    Heartbeat heartbeat(table, drives);
    TForm1 window(heartbeat, services);
    window.FormCreate();
    const auto runWithTyping = [&](const QString& text) {
        QTimer::singleShot(0, &dialog, [&, text] {
            if (!QTest::qWaitForWindowExposed(&dialog)) ADD_FAILURE() << "dialog not shown";
            Type(text);
            dialog.CheckBoxDef()->setChecked(true);
            dialog.OKBtn()->click();
        });
        window.MyLocator1Click();
    };
    runWithTyping(QStringLiteral("kp20le"));
    EXPECT_EQ(test::DesignChild<QLabel>(window, "Label8")->text(), "KP20LE");

    file = dir.File("missing-folder/zerodida.Ini");
    runWithTyping(QStringLiteral("JO22AB"));
    EXPECT_EQ(table.Locator, "JO22AB");
    EXPECT_EQ(test::DesignChild<QLabel>(window, "Label8")->text(), "KP20LE");
}

}  // namespace
}  // namespace zrk
