// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration assistant's dialog driven end to end on the simulated
// card, offscreen: a rotator whose pot has its stops at readings 8 and 247
// and a bow of 5 %, turning at 2 degrees a second so that it can be aimed
// to a fraction of a degree, the control tick run by hand.
#include "config/CalibrationDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "TempDir.h"
#include "config/Settings.h"
#include "config/SettingsDialog.h"
#include "platform/MessageBox.h"
#include "support/CalibrationOperator.h"

namespace zrk {
namespace {

using test::CalibrationBench;
using test::CalibrationOperator;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// What the settings file holds before: lines of the operator's own around
// the slot's keys.
const std::string kFileBefore =
    "; the operator's own notes\n[General]\nPortAccess=simulated\n\n[Rotor1]\nName=Bench\n; pot replaced 2023\n"
    "MinInput=0\nCenterInput=127\nMaxInput=255\nSmooth=0\n\n[Rotor2]\nName=N/A\n";

class CalibrationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageHandler([this](const MessageRecord& m) { messages.push_back(m); });
        bench.Rotor().speedDegPerSec = 2.0;
        // The whole range takes 180 s at that speed.
        bench.Slot().MaxTurnTime = 2000;
        WriteText(file, kFileBefore);
        dialog = std::make_unique<TCalibrationDialog>(bench.table, 1, file, test::FixedSkyServices(bench.table));
        user = std::make_unique<CalibrationOperator>(bench, *dialog);
    }
    void TearDown() override {
        user.reset();
        dialog.reset();
        SetMessageHandler(nullptr);
    }
    QString Text(const QLabel* label) const { return label->text(); }

    CalibrationBench bench;
    TempDir dir;
    std::string file = dir.File("zerodida.Ini");
    std::vector<MessageRecord> messages;
    std::unique_ptr<TCalibrationDialog> dialog;
    std::unique_ptr<CalibrationOperator> user;
};

// Stops found, three known bearings (typed, a locator, the sun at a fixed
// clock), the errors shown, Save: the file has the new calibration and every
// other line as it was, and the heading is right where the antenna points.
TEST_F(CalibrationDialogTest, CalibratesABowedPotEndToEnd) {
    const SkySighting sun = *test::FixedSkyServices(bench.table).sky(false);
    ASSERT_GT(sun.elevationDeg, 0);
    EXPECT_EQ(dialog->CurrentStep(), TCalibrationDialog::StopsStep);
    ASSERT_TRUE(user->FindStops()) << Text(dialog->StatusLabel()).toStdString() << " / "
                                    << dialog->Assistant().Search().why;
    EXPECT_EQ(Text(dialog->StopLabel(ScaleEnd::CounterClockwise)), "Counter-clockwise stop: reading 8");
    EXPECT_EQ(Text(dialog->StopLabel(ScaleEnd::Clockwise)), "Clockwise stop: reading 247");
    EXPECT_EQ(Text(dialog->CentreLabel()), "CenterInput proposed: 127");
    EXPECT_EQ(bench.Slot().MinInput, 0) << "the slot keeps its limits until Save";

    dialog->NextClick();
    EXPECT_EQ(dialog->CurrentStep(), TCalibrationDialog::BearingsStep);
    EXPECT_EQ(Text(dialog->MoonLabel()), "azimuth 81.1\u00b0, elevation -44.4\u00b0: below the horizon");
    user->HereAtBody(true);
    EXPECT_EQ(Text(dialog->StatusLabel()), "The moon is below the horizon (elevation -44.4\u00b0)");
    EXPECT_EQ(dialog->PointsTable()->rowCount(), 0);

    const struct {
        double azimuth;
        QString typed;  // empty: the sun
        QString what;
    } known[] = {{60, "60", "typed"}, {165, "JN35AA", "JN35AA"}, {sun.azimuthDeg, "", "Sun"}};
    for (const auto& k : known) {
        const double aimed = user->AimAt(k.azimuth);
        EXPECT_NEAR(aimed, k.azimuth, 0.3) << k.what.toStdString();
        if (k.typed.isEmpty()) user->HereAtBody(false);
        else user->Here(k.typed);
        EXPECT_TRUE(Text(dialog->StatusLabel()).startsWith("Point taken at reading"))
            << Text(dialog->StatusLabel()).toStdString();
    }
    QTableWidget* points = dialog->PointsTable();
    ASSERT_EQ(points->rowCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(points->item(row, 2)->text(), known[row].what);

    dialog->NextClick();
    EXPECT_EQ(dialog->CurrentStep(), TCalibrationDialog::CurveStep);
    EXPECT_FALSE(dialog->Picture().isNull());
    const std::vector<PointError> errors = dialog->Assistant().Errors();
    double before = 0;
    for (size_t i = 0; i < errors.size(); ++i) {
        before = std::max(before, errors[i].before);
        EXPECT_LE(errors[i].after, 1.4) << i;
        EXPECT_EQ(points->item(static_cast<int>(i), 4)->text(),
                  QString::fromStdString(DegreesText(errors[i].after)) + QChar(0xB0));
    }
    EXPECT_GT(before, 10) << "the bowed pot's three-point curve is far off";
    EXPECT_TRUE(Text(dialog->SummaryLabel()).startsWith("Largest error at the points: ")) << Text(dialog->SummaryLabel()).toStdString();
    const SlotCalibration result = dialog->Assistant().Result();

    dialog->SaveClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(bench.Slot().MinInput, 8);
    EXPECT_EQ(bench.Slot().MaxInput, 247);
    EXPECT_EQ(bench.Slot().CalibrationPoints, result.CalibrationPoints);
    // The file: the limits in place, the points and the table added, every
    // other line byte for byte.
    std::string expected = kFileBefore;
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    replace("MinInput=0\n", "MinInput=8\n");
    replace("CenterInput=127\n", "CenterInput=" + std::to_string(result.CenterInput) + "\n");
    std::string added = "MaxInput=247\nSmooth=0\nCalibrationPoints=" + result.CalibrationPoints + "\n";
    for (int reading = 0; reading < kCalibrationSize; ++reading)
        added += "Input" + std::to_string(reading) + "=" +
                 std::to_string(bench.Slot().Calibration[static_cast<size_t>(reading)]) + "\n";
    replace("MaxInput=255\nSmooth=0\n", added);
    EXPECT_EQ(ReadText(file), expected);

    // The antenna still points at the sun: the heading now says so.
    bench.Tick(3);
    EXPECT_LE(AzimuthDistance(bench.Slot(), bench.Heading(), bench.TrueAzimuth()), 1.4)
        << bench.Heading() << " " << bench.TrueAzimuth();
}

// Escape while the rotator turns to a stop stops it at once and leaves the
// dialog open; Escape again is Cancel: the slot as it was, nothing written.
TEST_F(CalibrationDialogTest, EscapeStopsTheTurnThenCancels) {
    dialog->FindStopClick(ScaleEnd::Clockwise);
    user->RunUntil([this] { return bench.Slot().MotorLines != 0; });
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(bench.Slot().StopRequest) << "the stop goes out at the next tick";
    bench.Tick();
    EXPECT_EQ(bench.Slot().MotorLines, 0);
    EXPECT_EQ(dialog->result(), 0) << "still open";
    EXPECT_EQ(Text(dialog->StopLabel(ScaleEnd::Clockwise)),
              "Clockwise stop: not found. Stopped: the search for the stop ended");
    const auto table = bench.Slot().Calibration;
    user->AimAt(100);
    user->Here("100");
    ASSERT_EQ(dialog->PointsTable()->rowCount(), 1);

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(bench.Slot().Calibration, table);
    EXPECT_EQ(bench.Slot().CalibrationPoints, "");
    EXPECT_EQ(ReadText(file), kFileBefore);
}

// A lock that comes while the dialog is open: it says so and takes no more
// turns or points.
TEST_F(CalibrationDialogTest, ALockedSlotIsRefusedWithTheReason) {
    bench.Slot().Lock = true;
    dialog->Refresh();
    EXPECT_EQ(Text(dialog->StatusLabel()), "Rotator 1 is locked");
    EXPECT_FALSE(dialog->FindButton(ScaleEnd::Clockwise)->isEnabled());
    EXPECT_FALSE(dialog->HereButton()->isEnabled());
    dialog->FindStopClick(ScaleEnd::Clockwise);
    EXPECT_EQ(Text(dialog->StatusLabel()), "Rotator 1 is locked");
    EXPECT_FALSE(Turning(bench.Slot()));
}

// A slot that cannot be calibrated is refused in a box before any dialog.
TEST_F(CalibrationDialogTest, RunRefusesAControllerSlotInABox) {
    bench.Slot().Drive = DriveKind::Hamlib;
    EXPECT_FALSE(RunCalibration(nullptr, bench.table, 1, file, {}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Rotator 1 is driven by a rotator controller through Hamlib, which reads its own heading: calibrate it "
              "on the controller");
    EXPECT_EQ(ReadText(file), kFileBefore);
}

// The settings dialog's "Calibrate..." runs the assistant on the dialog's
// slot; after a saved calibration its limit fields show what was stored.
TEST(SettingsDialogCalibrate, OpensTheAssistantAndShowsTheNewLimits) {
    RotorTable table;
    test::EnableWithFileDefaults(table, 2, "Mast");
    table.SelectedRotor = 2;
    BuildCalibration(table);
    const LinkSettings links;
    TTurndeskSettings settings(table, links, "/nonexistent/zerodida.Ini");
    settings.FormActivate();
    EXPECT_FALSE(settings.CalibrateButton()->isEnabled()) << "without the assistant";
    int asked = 0;
    settings.calibrate = [&](QWidget*, int slot) {
        ++asked;
        EXPECT_EQ(slot, 2);
        table.Slot(2).MinInput = 8;
        table.Slot(2).CenterInput = 139;
        table.Slot(2).MaxInput = 247;
        return true;
    };
    settings.FormActivate();
    settings.Edit(11)->setText("4");
    settings.CalibrateButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(settings.Edit(7)->text(), "8");
    EXPECT_EQ(settings.Edit(8)->text(), "139");
    EXPECT_EQ(settings.Edit(9)->text(), "247");
    EXPECT_EQ(settings.Edit(11)->text(), "4") << "other edits stay as typed";
}

}  // namespace
}  // namespace zrk
