// SPDX-License-Identifier: GPL-3.0-or-later
// The great-circle map window (Edit > Map): the earth in an azimuthal
// equidistant projection centred on the own locator, with every enabled
// slot's beam, the target station's short and long path, and what lies under
// the mouse. The still part of the picture is drawn on a worker thread
// (ui/MapRender.h); each control tick only compares the beams with the ones
// drawn and, when they changed, repaints the strips they cover.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "config/Presets.h"
#include "control/RotorTable.h"
#include "map/LabelPlacement.h"
#include "map/MapData.h"
#include "ui/MapRender.h"

class QCheckBox;
class QLabel;

namespace zrk {

// One slot's beam as the map shows it.
struct MapBeam {
    bool shown = false;     // enabled and with a heading
    int16_t heading = 0;    // degrees
    int16_t target = 1000;  // where it turns to while it turns; 1000: not turning
    bool selected = false;  // the slot the main window steers
    friend bool operator==(const MapBeam&, const MapBeam&) = default;
};
using MapBeams = std::array<MapBeam, kSlotCount>;

// The beams of the table's slots; `hasHeading` tells whether a slot's drive
// can tell its heading.
MapBeams BeamsOf(const RotorTable& table, const std::function<bool(int slot)>& hasHeading);

// A rotor of another copy on the station bus, drawn from that station's
// own place.
struct OtherBeam {
    GeoPoint place;
    int16_t heading = 0;
    bool turning = false;
    std::string label;  // the station's name and the rotor's number
};
class StationBoard;
// The beams of the other stations' rotors that have a heading, each from
// its station's latitude and longitude, or from the centre of its locator;
// none for a station with neither, or that is offline.
std::vector<OtherBeam> OtherBeamsOf(const StationBoard& stations);

// Reads the map data from the folder on the one thread that reads it,
// through the reader program zrk-map-data (MapFile.h) in a process of its
// own: beside this program, else in the package's libexec folder, unless
// `reader` names another. Why it could not be read is the data's error.
QFuture<std::shared_ptr<const MapData>> ReadMapData(const QString& folder, const QString& reader = QString());

// The target station of the last go-to by locator or call.
struct MapStation {
    std::string locator;
    bool longPath = false;  // the rotor was sent along the long path
};

// What the map says about a station: bearings both ways and distances.
struct StationPaths {
    int shortBearing = 0;
    int longBearing = 0;
    double shortKm = 0;
    double longKm = 0;
};
StationPaths PathsTo(const std::string& station, const std::string& own);
// The text under the map, in the locale's numbers; miles beside km where
// the locale measures in miles.
QString StationText(const MapStation& station, const std::string& own, bool miles);

// The presets' marks: each preset whose target is a locator, or a call the
// library finds, at the station's place (the go-to entry's reading of the
// target, "LP" or not); an azimuth as a bearing. A target that gives no
// station nor bearing (a call not found, the library off or unreadable) has
// no mark. Calls are looked up here: once per change of the presets or the
// own locator, never per picture.
std::vector<MapMark> PresetMarks(const std::vector<Preset>& presets, const RotorTable& table);

// A name on the map where the label placement put it.
struct MapLabel {
    QString text;
    QRectF box;
    QColor colour;
    QFont font;
    QPainterPath outline;  // the text's glyphs at the box, drawn with a halo
};

// The drawing surface.
class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);
    ~MapView() override;

    void SetCentre(const std::string& ownLocator);
    void SetData(std::shared_ptr<const MapData> mapData);
    void SetTime(int64_t unixSeconds);
    void SetFieldLetters(bool on);
    void SetStation(std::optional<MapStation> station);
    void SetMarks(std::vector<MapMark> marks);
    // Repaints only where a beam changed; nothing when none did.
    void SetBeams(const MapBeams& beams);
    // The other stations' beams (OtherBeamsOf).
    void SetOthers(std::vector<OtherBeam> others);
    const std::vector<OtherBeam>& Others() const { return others_; }

    const MapBeams& Beams() const { return beams_; }
    // The names shown: the go-to station's locator, the presets', the other
    // stations'; each clear of the others, of every mark and of every beam.
    const std::vector<MapLabel>& Labels() const { return labels_; }
    // What the names keep clear of (map/LabelPlacement.h): the beams of this
    // station and of the others, the marks and the rim's bearings, and the
    // go-to station's paths where they can.
    LabelObstacles Obstacles() const;
    const std::string& Centre() const { return ownLocator_; }
    // The still picture now shown (null before the first one is drawn).
    const QImage& Base() const { return base_; }
    // True while a still picture is being drawn or due.
    bool BasePending() const { return rendering_ || baseScene_ != wantedScene_; }
    // The scene the still picture is to show now.
    MapScene WantedScene() const;
    QRectF Disc() const { return MapDiscRect(size(), Scale()); }
    // Text and line widths grow with the screen's logical density.
    double Scale() const { return logicalDpiY() > 0 ? logicalDpiY() / 96.0 : 1.0; }
    // What the point of the widget is: bearing, distance and locator; empty
    // outside the disc.
    QString Describe(QPointF widgetPos) const;
    // Waits for the still picture (tests, screenshots).
    void FinishBase();
    // The bearing of a widget point in whole degrees; none outside the disc.
    std::optional<int> BearingAt(QPointF widgetPos) const;

    bool miles = false;

signals:
    void Pressed(int bearing);
    void Hovered(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void RequestBase();
    void BaseDone();
    QRegion BeamRegion(const MapBeam& beam, int slot) const;
    void DrawBeams(QPainter& p) const;
    void DrawOthers(QPainter& p) const;
    void DrawStation(QPainter& p) const;
    void DrawLabels(QPainter& p, const QRegion& exposed) const;
    void UpdatePaths();
    // Places the names again; what changed is added to `changed`.
    void Relabel(QRegion* changed = nullptr);
    // The other station's beam as polylines in the widget.
    std::vector<QPolygonF> OtherPieces(const OtherBeam& beam) const;

    std::string ownLocator_;
    GeoPoint centre_;
    std::shared_ptr<const MapData> data_;
    std::optional<GeoPoint> subsolar_;
    std::optional<GeoPoint> sublunar_;
    std::vector<MapMark> marks_;
    bool fieldLetters_ = false;
    std::optional<MapStation> station_;
    MapBeams beams_{};
    std::vector<OtherBeam> others_;
    std::vector<MapLabel> labels_;

    QImage base_;
    MapScene baseScene_;    // what base_ shows
    MapScene wantedScene_;  // what it is to show
    MapScene renderingScene_;  // what the worker draws now
    std::vector<PlaneLine> shortPath_;
    std::vector<PlaneLine> longPath_;
    PlanePoint stationPoint_;
    bool rendering_ = false;
    bool drawingOver_ = false;  // the worker draws the next minute over base_
    // What the worker hands back: the picture and the outlines it drew.
    struct MapBase {
        QImage image;
        std::shared_ptr<const MapOutlines> outlines;
    };
    std::shared_ptr<const MapOutlines> outlines_;
    QFutureWatcher<MapBase> watcher_;
};

// The key under the map: each kind of mark beside what it stands for, in
// as many rows as the width needs.
class MapLegend : public QWidget {
    Q_OBJECT
public:
    explicit MapLegend(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // An entry: its symbol's box and its text's box, at a width.
    struct Entry {
        QString text;
        QRectF symbol;
        QRectF textBox;
    };
    std::vector<Entry> Layout(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TMapWindow : public QWidget {
    Q_OBJECT
public:
    // The map data is read from the folder (on a worker thread).
    TMapWindow(const QString& dataFolder, QWidget* parent = nullptr);
    ~TMapWindow() override;

    // Each control tick: the own locator (redrawn when it changed) and the
    // beams. Cheap when nothing changed.
    void Refresh(const std::string& ownLocator, const MapBeams& beams);
    // The other stations' beams, whenever the station view changed.
    void SetOthers(std::vector<OtherBeam> others) { view_->SetOthers(std::move(others)); }
    void SetStation(std::optional<MapStation> station);
    // The presets' marks (PresetMarks); redrawn in the still picture.
    void SetMarks(std::vector<MapMark> marks);

    MapView* View() const { return view_; }
    MapLegend* Legend() const { return legend_; }
    QString StationLine() const;
    QString HoverLine() const;
    QString DataProblem() const { return dataProblem_; }
    // True until the map data has been read (or found missing).
    bool Loading() const { return loading_.isRunning(); }
    void FinishLoading();

    // Where the time comes from (seconds since 1970 UTC); tests set their own.
    std::function<int64_t()> clock;

signals:
    void Pressed(int bearing);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void MinuteTick();
    void UpdateStationText();

    MapView* view_ = nullptr;
    MapLegend* legend_ = nullptr;
    QLabel* stationLabel_ = nullptr;
    QLabel* hoverLabel_ = nullptr;
    QCheckBox* fieldLetters_ = nullptr;
    QTimer minuteTimer_;
    QFutureWatcher<std::shared_ptr<const MapData>> loading_;
    QString dataProblem_;
    std::optional<MapStation> station_;
};

}  // namespace zrk
