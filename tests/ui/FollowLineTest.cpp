// SPDX-License-Identifier: GPL-3.0-or-later
// The status area's lines while following the sun or the moon, and where
// the compass's target line points meanwhile. The times are made in local
// time, on a day without a clock change, so that the cases hold in every
// time zone.
#include <gtest/gtest.h>

#include <optional>

#include <QDateTime>

#include "support/RotorFixtures.h"
#include "ui/FollowLine.h"

namespace zrk {
namespace {

// Friday 21 June 2024, at the local time given.
double Friday(int hour, int minute) {
    return double(QDateTime(QDate(2024, 6, 21), QTime(hour, minute)).toSecsSinceEpoch());
}
double Saturday(int hour, int minute) {
    return double(QDateTime(QDate(2024, 6, 22), QTime(hour, minute)).toSecsSinceEpoch());
}

TEST(FollowLine, FirstLineNamesBodySlotsAndPosition) {
    const struct {
        Body body;
        FollowSlots followed;
        Horizontal position;
        const char* line;
    } cases[] = {
        {Body::Sun, {1, 2}, {133.26, 55.21}, "Sun (slots 1, 2): az 133.3° el 55.2°"},
        {Body::Moon, {3, 0}, {7.04, -12.36}, "Moon (slot 3): az 7.0° el -12.4°"},
        {Body::Sun, {2, 1}, {0.0, 0.0}, "Sun (slots 2, 1): az 0.0° el 0.0°"},
    };
    for (const auto& c : cases) {
        FollowView view;
        view.position = c.position;
        const QString text = FollowLine(c.body, c.followed, view, Friday(12, 0));
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0).toStdString(), c.line);
    }
}

TEST(FollowLine, SecondLineTellsWhenItSetsAndRisesOrWhereTheSlotsWait) {
    const struct {
        const char* what;
        bool above;
        std::optional<double> set, rise, riseAzimuth;
        const char* line;
    } cases[] = {
        {"up, sets today, rises tomorrow", true, Friday(21, 5), Saturday(4, 40), std::nullopt,
         "sets 21:05, rises Sat 04:40"},
        {"up, sets tomorrow", true, Saturday(1, 15), std::nullopt, std::nullopt, "sets Sat 01:15"},
        {"up all the time", true, std::nullopt, std::nullopt, std::nullopt, "does not set"},
        {"up, rises without setting first", true, std::nullopt, Friday(23, 0), std::nullopt,
         "does not set, rises 23:00"},
        {"down, rises tomorrow", false, Friday(21, 5), Saturday(4, 40), 47.6, "rises Sat 04:40 at 48°, waiting there"},
        {"down, rises today", false, std::nullopt, Friday(23, 59), 312.4, "rises 23:59 at 312°, waiting there"},
        {"down, no rise found", false, std::nullopt, std::nullopt, std::nullopt, "does not rise in the next days"},
        {"down, a rise without its azimuth", false, std::nullopt, Friday(23, 0), std::nullopt,
         "does not rise in the next days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FollowView view;
        view.aboveHorizon = c.above;
        view.next = {c.rise, c.set};
        view.riseAzimuthDeg = c.riseAzimuth;
        const QString text = FollowLine(Body::Moon, {1, 0}, view, Friday(12, 0));
        EXPECT_EQ(text.section(QLatin1Char('\n'), 1).toStdString(), c.line);
    }
}

TEST(FollowMark, AtTheBodyOrWhereItRises) {
    const struct {
        const char* what;
        bool above;
        double azimuth;
        std::optional<double> riseAzimuth;
        std::optional<int16_t> mark;
    } cases[] = {
        {"up", true, 133.4, 47.0, 133},
        {"up, a half rounds away from zero", true, 133.5, std::nullopt, 134},
        {"up, just short of north", true, 359.6, std::nullopt, 0},
        {"down: where it rises", false, 200.0, 47.5, 48},
        {"down, no rise", false, 200.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FollowView view;
        view.aboveHorizon = c.above;
        view.position.azimuthDeg = c.azimuth;
        view.riseAzimuthDeg = c.riseAzimuth;
        EXPECT_EQ(FollowMark(view), c.mark);
    }
}

TEST(FollowLine, OffAndNothingToFollow) {
    EXPECT_EQ(FollowOffLine(Body::Moon).toStdString(), "Following the Moon is off.");
    RotorTable table;
    test::EnableWithFileDefaults(table, 1);
    EXPECT_EQ(NothingFollowsLine(table, 3, Body::Sun).toStdString(),
              "Rotator 3 is empty or disabled: nothing follows the Sun.");
}

}  // namespace
}  // namespace zrk
