// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status area after a go-to, the compass's ticks and
// stops, the elevation dial beside the azimuth, and the entry after a press
// on the compass.
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "control/Steering.h"
#include "locator/LibraryBuilder.h"
#include "ui/CompassImage.h"
#include "ui/ElevationDial.h"
#include "ui/WindowFixture.h"

// Failures show the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace zrk {
namespace {

using test::WindowTest;

// The library in a folder of the test's own, made the current directory the
// way the program looks for ZRK.LIB; slot 1 at rest at 143 degrees.
class GoToStatus : public WindowTest {
protected:
    void Configure() override {
        // Distances in the numbers of one locale, whatever the machine's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Ireland));
        table.UseLibrary = true;
        table.Locator = "JO11SL";
        saved_ = QDir::currentPath();
        ASSERT_TRUE(dir_.isValid());
        QDir::setCurrent(dir_.path());
        LibraryBuilder b;
        ASSERT_TRUE(b.Add("DL1ABC", "JO62QM"));
        ASSERT_TRUE(b.Add("QQ2NO", ""));
        WriteLibraryFile("ZRK.LIB", b.LibraryBytes());
        table.Slot(1).SmoothInput = 100;
        table.Slot(1).MinimumDelta = 5;
    }
    void TearDown() override {
        QDir::setCurrent(saved_);
        QLocale::setDefault(QLocale::system());
        WindowTest::TearDown();
    }
    QTemporaryDir dir_;
    QString saved_;
};

struct StatusCase {
    const char* typed;
    const char* status;  // what the status area says afterwards
    bool locked = false;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class GoToStatusTable : public GoToStatus, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(GoToStatusTable, SaysWhatHappenedUntilTheNextCommand) {
    const StatusCase& c = GetParam();
    ASSERT_EQ(table.Slot(1).Calibration[100], 143);
    table.Slot(1).Lock = c.locked;
    Type(QString::fromUtf8(c.typed));
    EXPECT_EQ(window->StatusText(), QString::fromUtf8(c.status));
    // The refresh leaves it; the next command takes it away.
    Refresh();
    EXPECT_EQ(window->StatusText(), QString::fromUtf8(c.status));
    window->Button2Click();
    EXPECT_EQ(window->StatusText(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, GoToStatusTable,
    ::testing::Values(
        StatusCase{"dl1abc", "DL1ABC \u2192 JO62QM: 76\u00b0, 683 km, turning from 143\u00b0"},
        StatusCase{"DL1ABC lp", "DL1ABC \u2192 JO62QM LP: 256\u00b0, 39,348 km, turning from 143\u00b0"},
        StatusCase{"jo62qm", "JO62QM: 76\u00b0, 683 km, turning from 143\u00b0"},
        StatusCase{"200", "200\u00b0, turning from 143\u00b0"},
        StatusCase{"145", "145\u00b0, already there (143\u00b0)"},
        StatusCase{"200", "200\u00b0, not turned: rotator 1 is locked", true},
        StatusCase{"QQ2NO", "QQ2NO: no locator for this call in ZRK.LIB"},
        StatusCase{"361", "361: no locator for this call in ZRK.LIB"},
        StatusCase{"", "Type an azimuth (0 to 360), a locator or a call, then Enter"}));

TEST_F(GoToStatus, RefusedSlotsAndALibraryErrorAreSaid) {
    window->SelectRotor(2);
    Type("200");
    EXPECT_EQ(window->StatusText(), "200\u00b0, not turned: rotator 2 is empty or disabled");
    window->SelectRotor(1);
    QFile::remove("ZRK.LIB");
    Type("DL1ABC");
    EXPECT_EQ(window->StatusText(), "DL1ABC: ZRK.LIB not found in " + QDir::currentPath());
    table.UseLibrary = false;
    Type("hello");
    EXPECT_EQ(window->StatusText(), "HELLO: not an azimuth from 0 to 360 or a locator (ZRK.LIB is off for calls)");
}

TEST_F(GoToStatus, MilesBesideKmWhereTheLocaleMeasuresInMiles) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Type("jo62qm");
    EXPECT_EQ(window->StatusText(), "JO62QM: 76\u00b0, 683 km (424 mi), turning from 143\u00b0");
}

// A command from elsewhere (a link steering the slot) ends the go-to's line
// at the next refresh; a command of another slot does not.
TEST_F(GoToStatus, ACommandFromALinkEndsTheLine) {
    test::EnableWithFileDefaults(table, 2, "Other");
    BuildCalibration(table);
    Type("200");
    const QString line = window->StatusText();
    Steer(table, 2, 100);
    Refresh();
    EXPECT_EQ(window->StatusText(), line);
    Steer(table, 1, 300);
    Refresh();
    EXPECT_EQ(window->StatusText(), QString());
}

TEST_F(GoToStatus, ALinksLineStaysAfterTheNextCommand) {
    Type("200");
    window->ShowStatus("Station bus: connected");
    window->Button1Click();
    EXPECT_EQ(window->StatusText(), "Station bus: connected");
}

TEST_F(WindowTest, StatusAreaHasTheWindowsColour) {
    window->show();
    const QImage shown = window->grab().toImage();
    const QWidget* bar = Find<QStatusBar>("StatusBar1");
    const QPoint inBar = bar->mapTo(window.get(), QPoint(bar->width() - 3, bar->height() / 2));
    EXPECT_EQ(QColor(shown.pixel(inBar * shown.devicePixelRatio())), QColor(192, 192, 192));
}

// A press on the compass writes the azimuth into the entry, selected, so
// that what is typed next replaces it.
TEST_F(WindowTest, TypingAfterACompassPressReplacesTheAzimuth) {
    auto* edit1 = Find<QLineEdit>("Edit1");
    window->show();
    Find<QPushButton>("Button5")->setFocus();
    window->Image2MouseDown(172, 86);
    window->Image2MouseUp(172, 86);
    EXPECT_EQ(edit1->text(), " 90");
    EXPECT_EQ(window->focusWidget(), edit1);
    QTest::keyClicks(edit1, "200");
    EXPECT_EQ(edit1->text(), "200");
}

bool IsNavy(QRgb pixel) { return QColor(pixel) == QColor(0, 0, 128); }

// Black ticks every 10 degrees inside the circle, longer every 30; the
// selected slot's stops marked in navy; lines drawn over them still go when
// drawn again.
TEST_F(WindowTest, CompassTicksAndStops) {
    auto* image2 = Find<CompassImage>("Image2");
    const QImage& face = image2->Bitmap();
    const auto at = [&](int azimuth, int radius) {
        const DialPoint p = AzimuthEndPoint({86, 86, static_cast<uint16_t>(radius)}, azimuth);
        return face.pixel(p.x, p.y);
    };
    // Whether a pixel next to the point at the azimuth and radius (or the
    // point itself) is black: a line's pixels stray by one from the exact one.
    const auto blackNear = [&](int azimuth, int radius) {
        const DialPoint p = AzimuthEndPoint({86, 86, static_cast<uint16_t>(radius)}, azimuth);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (QColor(face.pixel(p.x + dx, p.y + dy)) == Qt::black) return true;
        return false;
    };
    for (int azimuth : {10, 20, 40, 100, 200, 350}) {
        EXPECT_TRUE(blackNear(azimuth, 82)) << azimuth;
        EXPECT_FALSE(blackNear(azimuth, 77)) << azimuth << ": short";
    }
    for (int azimuth : {30, 60, 120, 210, 330}) EXPECT_TRUE(blackNear(azimuth, 77)) << azimuth;
    EXPECT_FALSE(blackNear(45, 82)) << "no tick between the tens";

    // South-centred over 360 degrees: both stops at north.
    EXPECT_EQ(image2->Stops(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(IsNavy(at(0, 72)));
    EXPECT_FALSE(IsNavy(at(180, 72)));

    // North-centred: the counter-clockwise stop at 180, the clockwise one at
    // 179; the lines drawn before are kept.
    table.Slot(1).SmoothInput = 64;
    Refresh();  // the heading line
    window->DrawDotLineAngle(45);
    table.Slot(1).CenterSouth = false;
    BuildCalibration(table);
    window->SelectRotor(1);
    ASSERT_EQ(image2->Stops(), (std::vector<int>{180, 179}));
    EXPECT_TRUE(IsNavy(at(180, 72)));
    EXPECT_FALSE(IsNavy(at(0, 72)));
    ASSERT_NE(window->LastHeading(), 1000);
    window->DrawSolidLine(window->LastHeading());
    window->DrawDotLine(image2->TargetPointX(), image2->TargetPointY());
    CompassImage bare;
    bare.SetStops({180, 179});
    EXPECT_EQ(image2->Bitmap(), bare.Bitmap()) << "the lines over the new face are removed like any others";

    // A slot that is not enabled has no stops.
    window->SelectRotor(2);
    EXPECT_TRUE(image2->Stops().empty());
}

class ElevationPair : public WindowTest {
protected:
    void Configure() override {
        test::EnableWithFileDefaults(table, 2, "Elev");
        table.Slot(2).RotationRange = 90;
        table.NetworkElevationRotor = 2;
    }
};

TEST_F(ElevationPair, TheDialShowsThePartnersElevation) {
    auto* dial = Find<ElevationDial>("ElevationDial1");
    window->show();
    table.Slot(2).SmoothInput = 255;
    Refresh();
    EXPECT_TRUE(dial->isVisible());
    EXPECT_EQ(dial->Text(), "90\u00b0");
    table.Slot(2).SmoothInput = 0;
    Refresh();
    EXPECT_EQ(dial->Text(), "0\u00b0");
    table.Slot(2).HasReading = false;
    Refresh();
    EXPECT_EQ(dial->Text(), "-");
    // The elevation slot itself has no partner.
    window->SelectRotor(2);
    EXPECT_FALSE(dial->isVisible());
    window->SelectRotor(1);
    EXPECT_TRUE(dial->isVisible());
}

TEST_F(WindowTest, NoDialWithoutAnElevationPartner) {
    window->show();
    Refresh();
    EXPECT_FALSE(Find<ElevationDial>("ElevationDial1")->isVisible());
}

}  // namespace
}  // namespace zrk
