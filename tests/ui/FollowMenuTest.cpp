// SPDX-License-Identifier: GPL-3.0-or-later
// Following the sun or the moon from the main window, on a clock of the
// test's own.
#include <functional>

#include <QAction>
#include <QTest>

#include "sky/BodyFollower.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

// 2024-06-21 12:00 UTC: the sun stands high in the south of JO01AA.
constexpr double kNoon = 1718971200.0;

// Sets up two slots that turn together, slot 1 for azimuth and slot 2 as its elevation rotor, and
// a clock that reads the member now. A test triggers a menu entry by its object name, lets ticks
// or a refresh pass, and reads the outcome from three places: the target in the table,
// window->Following() and the status text.
class FollowMenu : public test::WindowTest {
protected:
    void Configure() override {
        table.Locator = "JO01AA";
        test::EnableWithFileDefaults(table, 2, "Elev");
        // Slot 2 travels from 0 to 90 degrees, so its targets can be compared with an elevation.
        table.Slot(2).RotationRange = 90;
        table.NetworkElevationRotor = 2;
        // The member is read at each call, so a test moves time just by assigning now.
        services.clock = [this] { return now; };
    }
    QAction* Item(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // TargetIndex is a position in the calibration, not an angle. The entry there is a whole
    // number of degrees, so the comparisons with the exact position allow a few degrees.
    int Target(int slot) const {
        return table.Slot(slot).Calibration[static_cast<size_t>(table.Slot(slot).TargetIndex)];
    }
    double now = kNoon;
};

TEST_F(FollowMenu, SunTurnsTheSelectedSlotAndItsElevationSlot) {
    EXPECT_TRUE(Item("FollowOff1")->isChecked());
    Item("FollowSun1")->trigger();
    EXPECT_TRUE(Item("FollowSun1")->isChecked());
    ASSERT_EQ(window->Following(), Body::Sun);
    const Horizontal sun = BodyPosition(Body::Sun, LocatorCentre("JO01AA"), now);
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_NEAR(Target(1), sun.azimuthDeg, 3);
    EXPECT_TRUE(table.Slot(2).ReleaseRequest);
    EXPECT_NEAR(Target(2), sun.elevationDeg, 3);
    Refresh();
    const QString status = window->StatusText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Sun (slots 1, 2): az %1° el %2°\nsets ")
                                      .arg(sun.azimuthDeg, 0, 'f', 1)
                                      .arg(sun.elevationDeg, 0, 'f', 1)))
        << status.toStdString();
    EXPECT_TRUE(status.contains(", rises ")) << status.toStdString();
    EXPECT_TRUE(messages.empty());
}

TEST_F(FollowMenu, AManualCommandEndsFollowingWithAMessage) {
    const QString ended = QStringLiteral("Following the Moon ended: rotator 1 was given another command.");
    const struct {
        const char* how;
        std::function<void(TForm1&)> act;
        // What the status area says after the next tick; empty: `ended`.
        QString status;
    } cases[] = {
        {"STOP", [](TForm1& w) { w.Button2Click(); }, {}},
        // The go-to ends following itself and says what it did.
        {"go-to", [](TForm1& w) {
             w.SetEntryText(QStringLiteral("90"));
             w.Button5Click();
         }, QStringLiteral("90\u00b0, turning from %1\u00b0. Following the Moon is off.")},
        {"L", [](TForm1& w) { w.Button1Click(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Item("FollowMoon1")->trigger();
        Tick(3);
        ASSERT_EQ(window->Following(), Body::Moon);
        const int heading = table.Slot(1).Calibration[table.Slot(1).SmoothInput];
        c.act(*window);
        Tick();
        EXPECT_EQ(window->Following(), std::nullopt);
        EXPECT_TRUE(Item("FollowOff1")->isChecked());
        const QString expected = c.status.isEmpty() ? ended : c.status.arg(heading);
        EXPECT_EQ(window->StatusText(), expected);
        // The message stays; the refresh does not overwrite it.
        Refresh();
        EXPECT_EQ(window->StatusText(), expected);
    }
}

TEST_F(FollowMenu, OffStopsFollowingAndAnEmptySlotFollowsNothing) {
    Item("FollowSun1")->trigger();
    Item("FollowOff1")->trigger();
    EXPECT_EQ(window->Following(), std::nullopt);
    EXPECT_EQ(window->StatusText(), "Following the Sun is off.");
    // Nothing more is sent: the slot keeps the target it had.
    table.Slot(1).ReleaseRequest = false;
    now += 3600;
    Tick(20);
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);

    window->SelectRotor(3);
    Item("FollowSun1")->trigger();
    EXPECT_EQ(window->Following(), std::nullopt);
    EXPECT_TRUE(Item("FollowOff1")->isChecked());
    EXPECT_EQ(window->StatusText(), "Rotator 3 is empty or disabled: nothing follows the Sun.");
}

TEST_F(FollowMenu, BelowTheHorizonTheSlotWaitsWhereTheBodyRises) {
    now = kNoon - 12 * 3600;  // midnight
    Item("FollowSun1")->trigger();
    Refresh();
    const QString status = window->StatusText();
    EXPECT_TRUE(status.contains("\nrises ") && status.endsWith(", waiting there")) << status.toStdString();
    EXPECT_LT(Target(1), 90);  // the sun rises in the north-east
    // The sun's elevation is negative at this hour; the elevation slot is sent to 0, the bottom of
    // its range.
    EXPECT_EQ(Target(2), 0);
}

}  // namespace
}  // namespace zrk
