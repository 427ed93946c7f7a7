// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <fstream>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>

#include "locator/LibraryBuilder.h"
#include "locator/Locator.h"
#include "map/LabelPlacement.h"
#include "map/MapProjection.h"
#include "ui/CompassGeometry.h"
#include "ui/CompassImage.h"
#include "ui/MapRender.h"
#include "ui/MapWindow.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

using test::WindowTest;

// 21 December 2024, 12:00 UTC.
constexpr int64_t kNoonAtSolstice = 1734782400;

// Fixture for the map tests with two slots: WindowTest enables slot 1 as "Tower", and the override
// here adds slot 2 as "Mast". A test calls Open first and then drives the map with ticks, typed
// entries, or mouse events on its view. The ports are fakes and the timers are parked, so a table
// change reaches the map at a tick the test runs itself.
class MapTest : public WindowTest {
protected:
    // SetUp calls this before BuildCalibration and before the window is made, so both already find
    // slot 2 enabled.
    void Configure() override { test::EnableWithFileDefaults(table, 2, "Mast"); }
    // Opens the map through its menu item, at a known time, at 600 x 600.
    TMapWindow* Open() {
        // Failures here are EXPECT with a null return, because GoogleTest's ASSERT macros cannot
        // be used in a function that returns a value. The callers therefore assert the returned
        // pointer before they use it.
        auto* item = window->findChild<QAction*>(QStringLiteral("Map1"));
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        item->trigger();
        TMapWindow* map = window->MapWindow();
        EXPECT_NE(map, nullptr);
        // The trigger above has already made the map before the clock can be replaced, so the
        // view's time is set as well as the clock. Otherwise the picture could depend on the time
        // of the run.
        map->clock = [] { return kNoonAtSolstice; };
        map->View()->SetTime(kNoonAtSolstice);
        map->View()->resize(600, 600);
        // Ends the loading before the map is handed out, since tests read DataProblem and the
        // picture right after Open.
        map->FinishLoading();
        return map;
    }
    // A point of the map's disc at the bearing and the fraction of the radius.
    QPoint At(TMapWindow* map, double bearing, double radius) {
        // PlaneDirection gives the point in the unit disc and DiscToWidget scales it to the view.
        // Rounding to whole pixels moves it by up to half a pixel on each axis, which 100 pixels
        // from the centre is about 0.3 degrees sideways, so expected bearings are whole degrees.
        return DiscToWidget(map->View()->Disc(), PlaneDirection(bearing, radius)).toPoint();
    }
};

// Whether the picture holds a pixel of the colour within a few pixels of
// the point.
bool ColourNear(const QImage& image, QPointF at, QColor colour, int reach = 2) {
    // The point comes in logical pixels but the image is read in device pixels, hence the scaling.
    // The reach is not scaled: 2 means a square of 5 by 5 device pixels at any ratio.
    const double dpr = image.devicePixelRatio();
    const QPoint c = (at * dpr).toPoint();
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint q(c.x() + dx, c.y() + dy);
            // Marks on the rim can lie close to the picture's edge, and pixelColor is not valid
            // outside the image.
            if (!image.rect().contains(q)) continue;
            const QColor got = image.pixelColor(q);
            // The three channel differences are summed, which leaves room for smoothed edges: 4 +
            // 4 + 3 = 11 still matches, 4 + 4 + 4 = 12 does not.
            if (std::abs(got.red() - colour.red()) + std::abs(got.green() - colour.green()) +
                    std::abs(got.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}

TEST_F(MapTest, EditMenuOpensTheMapWithItsShortcut) {
    auto* item = window->findChild<QAction*>(QStringLiteral("Map1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "M&ap");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    // Has to stand before Open, which triggers the item and so makes the map.
    EXPECT_EQ(window->MapWindow(), nullptr) << "made at the first use only";
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->View()->Centre(), table.Locator);
    EXPECT_TRUE(map->DataProblem().isEmpty()) << map->DataProblem().toStdString();
    map->close();
    item->trigger();
    // Compares pointers: the object made by Open outlives close() and the second trigger brings
    // back that one, with its state.
    EXPECT_EQ(window->MapWindow(), map) << "the same window again";
}

TEST_F(MapTest, EachTickShowsEveryEnabledSlotsBeamAndTarget) {
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    // Set before the ticks, so that the smoothed input has moved off its start when the headings
    // are compared.
    ports.input = 128;
    Tick(2);
    const MapBeams& beams = map->View()->Beams();
    EXPECT_TRUE(beams[0].shown);
    EXPECT_TRUE(beams[0].selected);
    // The heading is the calibration entry at the smoothed input, not the raw port value.
    EXPECT_EQ(beams[0].heading, table.Slot(1).Calibration[table.Slot(1).SmoothInput]);
    // 1000 lies outside the range of azimuths, so it cannot be mistaken for a real target.
    EXPECT_EQ(beams[0].target, 1000) << "at rest";
    EXPECT_TRUE(beams[1].shown);
    EXPECT_FALSE(beams[1].selected);
    EXPECT_EQ(beams[1].heading, table.Slot(2).Calibration[table.Slot(2).SmoothInput]);
    // Keeps the equality above from passing merely because both sides are still zero.
    EXPECT_NE(beams[0].heading, 0) << "the heading read, not the one before";
    EXPECT_FALSE(beams[2].shown);
    EXPECT_FALSE(beams[3].shown);

    Type("45");
    // Typing sets the slot's target in the table; the map's beams are compared after a further
    // tick has carried it over.
    Tick();
    EXPECT_EQ(map->View()->Beams()[0].target, 45) << "its target while it turns";

    table.Locator = "FN20XR";
    Tick();
    EXPECT_EQ(map->View()->Centre(), "FN20XR") << "a new own locator moves the map";
}

TEST_F(MapTest, PressTurnsTheSelectedSlotAsACompassShot) {
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    auto* edit1 = Find<QLineEdit>("Edit1");
    auto* image2 = Find<CompassImage>("Image2");
    table.Slot(1).SmoothInput = 0;
    table.AutoRotate = false;
    // The click sets the bearing alone. This one is at half the radius and the next at 0.8, and
    // neither distance shows up in the azimuth.
    QTest::mouseClick(map->View(), Qt::LeftButton, {}, At(map, 90, 0.5));
    // The azimuth is padded to three characters, so 90 gets a leading space while 200 below fills
    // the width.
    EXPECT_EQ(edit1->text(), " 90");
    EXPECT_FALSE(table.Slot(1).ReleaseRequest) << "without AutoRotate the azimuth waits in the entry box";
    // The expected point is worked out on the same dial the compass draws on, so the check does
    // not depend on the image's size.
    const DialPoint end = AzimuthEndPoint(image2->Dial(), 90);
    EXPECT_EQ(image2->TargetPointX(), end.x) << "the compass shows the target";
    EXPECT_EQ(image2->TargetPointY(), end.y);

    table.AutoRotate = true;
    QTest::mouseClick(map->View(), Qt::LeftButton, {}, At(map, 200, 0.8));
    EXPECT_EQ(edit1->text(), "200");
    EXPECT_TRUE(table.Slot(1).ReleaseRequest);
    EXPECT_EQ(table.Slot(1).MoveAzimuth, 200);

    // Outside the disc there is no place to turn to.
    table.Slot(1).ReleaseRequest = false;
    // In a 600 by 600 view this corner is about 423 pixels from the middle, while a circle that
    // fits inside has a radius of at most 300. The request was cleared first because the click
    // before had set it, and the text must stay at 200.
    QTest::mouseClick(map->View(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(edit1->text(), "200");
    EXPECT_FALSE(table.Slot(1).ReleaseRequest);
}

TEST_F(MapTest, HoverTellsBearingDistanceAndLocator) {
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    MapView* view = map->View();
    // The centre is the own station, where no direction is defined; the text gives bearing 0
    // there.
    EXPECT_EQ(view->Describe(view->Disc().center()), "0°, 0 km, " + QString::fromStdString(table.Locator));
    // A quarter of the way round the earth to the east.
    const QString east = view->Describe(DiscToWidget(view->Disc(), PlaneDirection(90, 0.5)));
    // The rim stands for the antipode, 180 degrees of arc away, so half the radius is 90 degrees.
    // With an earth radius of about 6371 km that is 6371 * pi / 2, or 10,008 km.
    EXPECT_TRUE(east.startsWith("90°, 10,008 km, ")) << east.toStdString();
    EXPECT_TRUE(view->Describe(QPointF(1, 1)).isEmpty());
    QTest::mouseMove(view, At(map, 90, 0.5));
    // The mouse event carries whole pixels, so the expected text is taken at the rounded point
    // too, not at the exact one used above.
    EXPECT_EQ(map->HoverLine(), view->Describe(At(map, 90, 0.5)));
    EXPECT_TRUE(map->HoverLine().startsWith("90°, "));
}

TEST_F(MapTest, GoToAStationShowsBothPathsAndLpTurnsTheLongWay) {
    table.Slot(1).SmoothInput = 0;
    // The map must pick up a station that was entered while it did not exist yet.
    Type("FN20XR");  // before the map was opened
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    const StationPaths paths = PathsTo("FN20XR", table.Locator);
    EXPECT_EQ(paths.shortBearing, 291);
    // The long way round is the opposite bearing: 291 - 180 = 111.
    EXPECT_EQ(paths.longBearing, 111);
    // Both paths lie on one great circle, so together they make up the whole circumference.
    EXPECT_NEAR(paths.shortKm + paths.longKm, 2 * M_PI * kEarthRadiusKm, 1e-6);
    EXPECT_EQ(map->StationLine(), "FN20XR: short path 291°, " + QLocale().toString(qRound64(paths.shortKm)) +
                                      " km (turned to); long path 111°, " +
                                      QLocale().toString(qRound64(paths.longKm)) + " km");

    auto* image2 = Find<CompassImage>("Image2");
    // The LP suffix asks for the long path. The lower-case locator checks that case does not
    // matter, and the station line shows it in capitals.
    Type("jn35aa LP");
    const int longPath = LongPathBearing(LocatorBearing("JN35AA", table.Locator));
    EXPECT_EQ(table.Slot(1).MoveAzimuth, longPath);
    const DialPoint end = AzimuthEndPoint(image2->Dial(), longPath);
    EXPECT_EQ(image2->TargetPointX(), end.x);
    EXPECT_EQ(image2->TargetPointY(), end.y);
    EXPECT_TRUE(map->StationLine().startsWith("JN35AA: ")) << map->StationLine().toStdString();
    // The long path is written last, so its "(turned to)" now ends the line instead of standing
    // after the short path.
    EXPECT_TRUE(map->StationLine().endsWith(" km (turned to)")) << "the long path was turned to";
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "jn35aa LP") << "the text stays as typed";

    // An azimuth keeps the last station on the map.
    Type("10");
    EXPECT_TRUE(map->StationLine().startsWith("JN35AA: "));
    // The last argument asks for miles. The count is 2 because the short and the long path each
    // carry a distance.
    EXPECT_EQ(QString::fromStdString(StationText({"FN20XR", false}, table.Locator, true).toStdString())
                  .count(" mi)"),
              2)
        << "miles beside km where the locale uses them";
}

// The presets' marks: a locator and a call of the library at the station's
// place, an azimuth as a bearing, what gives no station nor bearing left out.
TEST_F(MapTest, PresetsBecomeMarksAtTheirPlacesAndFollowTheirChanges) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LibraryBuilder builder;
    ASSERT_TRUE(builder.Add("QQ1ABC", "KP20LE"));
    {
        std::ofstream out(dir.filePath(QStringLiteral("ZRK.LIB")).toStdString(), std::ios::binary);
        const std::string bytes = builder.LibraryBytes();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    table.UseLibrary = true;
    const std::vector<MapMark> marks = PresetMarks(
        {{"Vienna", "JN88EF"}, {"Helsinki", "qq1abc"}, {"Back", "JN88EF LP"}, {"Gone", "QQ9ZZ"}, {"West", "270"},
         {"Full", "360"}},
        table);
    table.UseLibrary = false;
    const std::vector<MapMark> noLibrary = PresetMarks({{"Helsinki", "QQ1ABC"}, {"Vienna", "JN88EF"}}, table);
    ASSERT_TRUE(QDir::setCurrent(saved));

    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[0], (MapMark{"Vienna", LocatorCentre("JN88EF"), 0}));
    EXPECT_EQ(marks[1], (MapMark{"Helsinki", LocatorCentre("KP20LE"), 0}));
    EXPECT_EQ(marks[2], (MapMark{"Back", LocatorCentre("JN88EF"),
                                 double(LongPathBearing(LocatorBearing("JN88EF", table.Locator)) % 360), true}))
        << "the station stands where it stands, and the rotor turns to its long path";
    EXPECT_EQ(marks[3], (MapMark{"West", std::nullopt, 270}));
    EXPECT_EQ(marks[4], (MapMark{"Full", std::nullopt, 0}));
    ASSERT_EQ(noLibrary.size(), 1u) << "no call looked up with the library off";
    EXPECT_EQ(noLibrary[0].name, "Vienna");

    // The open map shows the presets' marks in its picture once they change.
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    map->View()->FinishBase();
    const QRectF disc = map->View()->Disc();
    const AzimuthalEquidistant projection(LocatorCentre(table.Locator));
    const QPointF vienna = DiscToWidget(disc, projection.Project(LocatorCentre("JN88EF")));
    const QPointF west = DiscToWidget(disc, PlaneDirection(270, 1.0));
    EXPECT_FALSE(ColourNear(map->View()->Base(), vienna, PresetMarkColour()));
    window->SetPresets({{"Vienna", "JN88EF"}, {"West", "270"}});
    map->View()->FinishBase();
    EXPECT_TRUE(ColourNear(map->View()->Base(), vienna, PresetMarkColour()));
    EXPECT_TRUE(ColourNear(map->View()->Base(), west, PresetMarkColour()));
    window->SetPresets({{"West", "270"}});
    map->View()->FinishBase();
    EXPECT_FALSE(ColourNear(map->View()->Base(), vienna, PresetMarkColour())) << "a removed preset's mark goes";
    EXPECT_TRUE(ColourNear(map->View()->Base(), west, PresetMarkColour()));
}

// The names on the map wherever the go-to station, the presets and the
// beams stand: the go-to station's always shown, no two overlapping, none
// covering a mark, crossing a beam or leaving the picture. The cases put a
// station beside a preset ("JN35AA" by "Vienna", "PM95VQ" by "Tokyo") and
// the beams right through both.
TEST_F(MapTest, NamesKeepClearOfEachOtherOfTheMarksAndOfTheBeams) {
    TMapWindow* map = Open();
    ASSERT_NE(map, nullptr);
    window->SetPresets({{"Vienna", "JN88EF"}, {"Tokyo", "PM95TQ"}, {"West", "270"}, {"Back", "JN88EF LP"},
                        {"Sydney LP", "QF56OD LP"}});
    MapView* view = map->View();
    struct Case {
        const char* station;
        int16_t heading1;  // 1000: the station's bearing
        int16_t heading2;  // 1000: Vienna's bearing
        int16_t target2;
    };
    const Case cases[] = {
        {"JN35AA", 1000, 1000, 1000},
        {"PM95VQ", 1000, 1000, 40},
        {"PM95VQ", 33, 35, 1000},
        {"JN88EF", 1000, 270, 1000},
        {"FN20XR", 1000, 1000, 1000},
    };
    for (const Case& c : cases) {
        Type(c.station);
        const auto bearing = [&](const char* locator) { return int16_t(LocatorBearing(locator, table.Locator)); };
        MapBeams beams{};
        beams[0] = {true, c.heading1 == 1000 ? bearing(c.station) : c.heading1, 1000, true};
        beams[1] = {true, c.heading2 == 1000 ? bearing("JN88EF") : c.heading2, c.target2, false};
        view->SetBeams(beams);
        const std::vector<MapLabel>& labels = view->Labels();
        const LabelObstacles obstacles = view->Obstacles();
        const auto box = [](const QRectF& r) { return LabelBox{r.x(), r.y(), r.width(), r.height()}; };
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const MapLabel& l) { return l.text == c.station; }))
            << c.station << ": the go-to station's name is shown";
        EXPECT_GE(labels.size(), 5u) << c.station << ": room for most";
        const auto named = [&](const char* text) {
            return std::count_if(labels.begin(), labels.end(), [&](const MapLabel& l) { return l.text == text; });
        };
        EXPECT_LE(named("Back LP") + named("Sydney LP"), 2) << "the long path's marks say LP once";
        EXPECT_EQ(named("Sydney LP LP"), 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            const LabelBox b = box(labels[i].box);
            const std::string what = std::string(c.station) + ", " + labels[i].text.toStdString();
            EXPECT_TRUE(b.Inside({0, 0, double(view->width()), double(view->height())})) << what;
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(b.Overlaps(box(labels[j].box))) << what << " over " << labels[j].text.toStdString();
            for (const LabelBox& mark : obstacles.marks) EXPECT_FALSE(b.Overlaps(mark)) << what << " over a mark";
            for (const LabelLine& beam : obstacles.beams) EXPECT_FALSE(Crosses(beam, b)) << what << " across a beam";
        }
        // The beams and numbers themselves are in what the names keep clear of.
        EXPECT_GE(obstacles.beams.size(), c.target2 == 1000 ? 2u : 3u);
    }
}

TEST(MapLegend, EntriesStayApartAndInsideTheWidthInAsManyRowsAsNeeded) {
    MapLegend legend;
    const int narrowest = legend.minimumSizeHint().width();
    int lastRows = 0;
    for (const int width : {2000, 600, 448, 300, narrowest}) {
        const std::vector<MapLegend::Entry> entries = legend.Layout(width);
        ASSERT_EQ(entries.size(), 8u);
        std::set<double> rows;
        for (size_t i = 0; i < entries.size(); ++i) {
            const QRectF whole = entries[i].symbol.united(entries[i].textBox);
            EXPECT_LE(whole.right(), width) << entries[i].text.toStdString() << " at " << width;
            rows.insert(whole.top());
            for (size_t j = i + 1; j < entries.size(); ++j)
                EXPECT_FALSE(whole.intersects(entries[j].symbol.united(entries[j].textBox)))
                    << entries[i].text.toStdString() << ", " << entries[j].text.toStdString() << " at " << width;
        }
        EXPECT_EQ(legend.heightForWidth(width), static_cast<int>(std::ceil(entries.back().textBox.bottom())));
        EXPECT_GE(int(rows.size()), lastRows) << "narrower, never fewer rows";
        lastRows = int(rows.size());
    }
    EXPECT_EQ(legend.Layout(2000).front().textBox.top(), legend.Layout(2000).back().textBox.top()) << "one row";
    EXPECT_EQ(lastRows, 8) << "at the narrowest, one entry a row";
}

TEST(MapRender, ShowsNightCoastsAndFieldLetters) {
    // result() waits for the reading to end, so the scene gets complete data.
    const std::shared_ptr<const MapData> data = ReadMapData(QString::fromLatin1(kMapDataFolder)).result();
    MapScene scene;
    scene.logicalSize = QSize(400, 400);
    scene.centre = LocatorCentre("JO11SL");
    scene.data = data;
    scene.subsolar = SubsolarPoint(kNoonAtSolstice);
    const QImage day = RenderMapBase(scene);
    ASSERT_EQ(day.size(), QSize(400, 400));
    const QRectF disc = MapDiscRect(QSizeF(400, 400), scene.scale);
    const AzimuthalEquidistant map(scene.centre);
    // Brightness of the sea where the sun stands overhead and opposite it.
    auto grey = [&](GeoPoint p) { return qGray(day.pixel(DiscToWidget(disc, map.Project(p)).toPoint())); };
    const GeoPoint sun = *scene.subsolar;
    // At this time the sun stands overhead near 23.4° S, close to the Greenwich meridian. The
    // first point is 40 degrees of longitude east of it in daylight, the second about 10 degrees
    // from the opposite point and in deep night. The margin of 30 grey levels asks for a clear
    // difference.
    EXPECT_GT(grey({sun.latitudeDeg, sun.longitudeDeg + 40}), grey({-sun.latitudeDeg + 10, sun.longitudeDeg + 180}) + 30);

    scene.fieldLetters = true;
    EXPECT_NE(RenderMapBase(scene), day);
    // The letters are switched off again so that the next picture differs from the first one in
    // its missing data alone.
    scene.fieldLetters = false;
    scene.data = nullptr;
    EXPECT_NE(RenderMapBase(scene), day) << "the coastlines are drawn";
    scene.devicePixelRatio = 2.0;
    const QImage sharp = RenderMapBase(scene);
    // The logical size stays 400 while the ratio doubles, giving 800 device pixels a side.
    EXPECT_EQ(sharp.size(), QSize(800, 800)) << "drawn in device pixels";
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(MapRender, SunMoonAndPresetMarksStandWhereTheProjectionPutsThem) {
    MapScene scene;
    scene.logicalSize = QSize(500, 500);
    scene.centre = LocatorCentre("JO11SL");
    scene.subsolar = SubsolarPoint(kNoonAtSolstice);
    scene.sublunar = SublunarPoint(kNoonAtSolstice);
    const QRectF disc = MapDiscRect(QSizeF(500, 500), scene.scale);
    const AzimuthalEquidistant map(scene.centre);
    const MapMark vienna{"Vienna", LocatorCentre("JN88EF"), 0};
    const MapMark north{"North", std::nullopt, 0};
    const MapMark east{"East", std::nullopt, 90};
    // Drawn without marks and without map data. It is the counter-proof for the marked picture,
    // since the mark colour must be absent here at the same points.
    const QImage bare = RenderMapBase(scene);
    scene.marks = {vienna, north, east};
    const QImage marked = RenderMapBase(scene);

    const QPointF sun = DiscToWidget(disc, map.Project(*scene.subsolar));
    const QPointF moon = DiscToWidget(disc, map.Project(*scene.sublunar));
    // The colour checks below search a few pixels around each body, so they tell the two apart
    // only if the bodies do not overlap.
    ASSERT_GT(std::hypot(sun.x() - moon.x(), sun.y() - moon.y()), 20) << "apart on that day";
    EXPECT_TRUE(ColourNear(bare, sun, SunMarkColour()));
    EXPECT_FALSE(ColourNear(bare, sun, MoonMarkColour()));
    // The crescent's body lies left of its centre.
    EXPECT_TRUE(ColourNear(bare, moon - QPointF(4, 0), MoonMarkColour()));
    // The wider reach of 4 searches a square of 9 by 9 pixels for any trace of the sun's colour at
    // the moon.
    EXPECT_FALSE(ColourNear(bare, moon, SunMarkColour(), 4));

    // A locator preset lands where the projection puts that locator; a
    // bearing on the rim at that bearing.
    const QPointF viennaAt = DiscToWidget(disc, map.Project(LocatorCentre("JN88EF")));
    EXPECT_EQ(MarkPoint(disc, map, vienna), viennaAt);
    // A mark without a place is put at radius 1.0, the rim, since a bearing says nothing about
    // distance.
    EXPECT_EQ(MarkPoint(disc, map, east), DiscToWidget(disc, PlaneDirection(90, 1.0)));
    for (const QPointF at : {viennaAt, DiscToWidget(disc, PlaneDirection(0, 1.0)),
                             DiscToWidget(disc, PlaneDirection(90, 1.0))}) {
        EXPECT_TRUE(ColourNear(marked, at, PresetMarkColour())) << at.x() << "," << at.y();
        EXPECT_FALSE(ColourNear(bare, at, PresetMarkColour())) << at.x() << "," << at.y();
    }
}

TEST(MapWindowData, MissingDataSaysWhichPackage) {
    // The map window is made on its own here, without a main window, on a folder that cannot be
    // read.
    TMapWindow map(QStringLiteral("/nonexistent"));
    // The problem text is checked only after loading has ended, as the failure is found while
    // loading.
    map.FinishLoading();
    EXPECT_TRUE(map.DataProblem().contains(QString::fromLatin1(kMapDataPackage)))
        << map.DataProblem().toStdString();
}

// The reader beside the test programs, as beside the program, gives the
// coastlines; one that fails (gone, ending with an error, writing something
// else) is named with why in the data's error, as the window then says.
TEST(MapWindowData, TheReaderBesideGivesTheCoastsAndOneThatFailsIsTold) {
    const std::shared_ptr<const MapData> beside = ReadMapData(QString::fromLatin1(kMapDataFolder)).result();
    EXPECT_TRUE(beside->error.empty()) << beside->error;
    EXPECT_GT(beside->coast.size(), 1000u);
    for (const char* reader : {"/nonexistent/zrk-map-data", "/bin/false", "/bin/echo"}) {
        const std::shared_ptr<const MapData> data =
            ReadMapData(QString::fromLatin1(kMapDataFolder), QString::fromLatin1(reader)).result();
        EXPECT_TRUE(data->coast.empty()) << reader;
        EXPECT_NE(data->error.find(reader), std::string::npos) << data->error;
    }
}

}  // namespace
}  // namespace zrk
