// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MapWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "locator/CallBook.h"
#include "locator/GoToEntry.h"
#include "locator/Locator.h"
#include "platform/DesignSize.h"
#include "remote/MqttStations.h"
#include "ui/DistanceText.h"

namespace zrk {
namespace {

// As the slot numbers of the main window show a slot: red while it turns,
// green at rest.
const QColor kMoving(255, 0, 0);
const QColor kAtRest(0, 128, 0);
const QColor kPath(150, 0, 150);
const QColor kOwn(0, 0, 0);
// Other stations' beams on the station bus.
const QColor kOther(0, 90, 200);
const QColor kOtherMoving(230, 110, 0);

constexpr double kPi = 3.14159265358979323846;
// The radius of the go-to station's ring and of another station's dot,
// times the scale.
constexpr double kStationRadius = 5;
constexpr double kOtherRadius = 3.5;

// Every read of the map data runs on this one thread, one after the other:
// a second map window waits for the first one's reader.
QThreadPool& MapDataThread() {
    // Every caller shares this one pool, and the lambda below sets it up once, on the first call
    // and before the pool is handed out.
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        // A negative timeout keeps the idle thread alive. Otherwise a later read could get a fresh
        // thread, on which the per-thread quieting had not been done.
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)once;
    return pool;
}

// Both DrawBeams and BeamRegion take the width from here, so the strip marked for repainting stays
// wide enough for the line drawn.
double BeamWidth(const MapBeam& beam, double scale) { return (beam.selected ? 3.5 : 2.0) * scale; }

// Where a beam's slot number stands: just inside the rim, beside the line.
QRectF NumberRect(const QRectF& disc, int16_t heading, double scale) {
    const PlanePoint at = PlaneDirection(heading + 4.0, 0.9);
    const QPointF c = DiscToWidget(disc, at);
    // The box follows the disc between two limits. At scale 1 a disc 560 wide gives 20, below 336
    // it stays at 12 and above 784 at 28.
    const double h = std::clamp(disc.width() / 28, 12.0 * scale, 28.0 * scale);
    return {c.x() - h / 2, c.y() - h / 2, h, h};
}

// The program that reads the map data: beside this program (the build
// tree) or in the package's libexec folder beside its bin folder.
QString MapDataReaderFile() {
    const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString beside = dir + QStringLiteral("/zrk-map-data");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QDir::cleanPath(dir + QStringLiteral("/../libexec/zrk-rotator/zrk-map-data"));
}

// The map data as `reader folder` writes it; the reason, as the data's
// error, when it does not run, ends with an error or writes anything else.
MapData ReadMapDataApart(const QString& folder, const QString& reader) {
    QProcess process;
    process.setProgram(reader);
    process.setArguments({folder});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    constexpr int kReadTimeoutMs = 30000;
    auto failed = [&](const QString& why) {
        MapData none;
        none.error = QStringLiteral("the map data reader %1 %2").arg(reader, why).toStdString();
        return none;
    };
    if (!process.waitForStarted(kReadTimeoutMs))
        return failed(QStringLiteral("did not start: ") + process.errorString());
    if (!process.waitForFinished(kReadTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return failed(QStringLiteral("did not finish within %1 s").arg(kReadTimeoutMs / 1000));
    }
    if (process.exitStatus() != QProcess::NormalExit) return failed(QStringLiteral("crashed"));
    if (process.exitCode() != 0) return failed(QStringLiteral("ended with exit status %1").arg(process.exitCode()));
    const QByteArray bytes = process.readAllStandardOutput();
    std::optional<MapData> data =
        DecodeMapData(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return data ? std::move(*data) : failed(QStringLiteral("wrote something other than map data"));
}

}  // namespace

QFuture<std::shared_ptr<const MapData>> ReadMapData(const QString& folder, const QString& reader) {
    return QtConcurrent::run(&MapDataThread(), [folder, reader] {
        return std::make_shared<const MapData>(
            ReadMapDataApart(folder, reader.isEmpty() ? MapDataReaderFile() : reader));
    });
}

// Slots count from 1 and the array from 0. A slot that is off or cannot tell its heading keeps the
// default beam, with only its selected flag filled in.
MapBeams BeamsOf(const RotorTable& table, const std::function<bool(int slot)>& hasHeading) {
    MapBeams beams{};
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const RotorSlot& s = table.Slot(slot);
        MapBeam& b = beams[static_cast<size_t>(slot - 1)];
        b.selected = slot == table.SelectedRotor;
        if (!s.Enabled || !hasHeading(slot)) continue;
        b.shown = true;
        b.heading = s.Calibration[s.SmoothInput];
        // 1000 lies outside the compass, so it can stand for "not turning"; BeamRegion and
        // DrawBeams test for exactly this value.
        b.target = (s.TurnLeft || s.TurnRight) ? s.MoveAzimuth : int16_t{1000};
    }
    return beams;
}

std::vector<MapMark> PresetMarks(const std::vector<Preset>& presets, const RotorTable& table) {
    std::vector<MapMark> marks;
    for (const Preset& preset : presets) {
        GoToDecision d;
        try {
            d = DecideGoTo(preset.target, table);
        } catch (const LibraryError&) {
            continue;  // the library's problem is told when the preset is chosen
        }
        MapMark mark;
        mark.name = preset.name;
        if (d.stationLocator) {
            mark.place = LocatorCentre(*d.stationLocator);
            if (d.longPath && d.bearing) {
                mark.longPath = true;
                mark.bearingDeg = *d.bearing % 360;
            }
        } else if (d.bearing) {
            mark.bearingDeg = *d.bearing % 360;
        } else {
            continue;
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

StationPaths PathsTo(const std::string& station, const std::string& own) {
    StationPaths paths;
    // The bearing the go-to entry turns to, so that map and compass agree.
    paths.shortBearing = LocatorBearing(station, own);
    paths.longBearing = LongPathBearing(paths.shortBearing);
    paths.shortKm = DistanceKm(LocatorCentre(own), LocatorCentre(station));
    paths.longKm = LongPathKm(paths.shortKm);
    return paths;
}

QString StationText(const MapStation& station, const std::string& own, bool miles) {
    const StationPaths paths = PathsTo(station.locator, own);
    QString shortText = QStringLiteral("short path %1°, %2").arg(paths.shortBearing).arg(DistanceText(paths.shortKm, miles));
    QString longText = QStringLiteral("long path %1°, %2").arg(paths.longBearing).arg(DistanceText(paths.longKm, miles));
    (station.longPath ? longText : shortText) += QStringLiteral(" (turned to)");
    return QStringLiteral("%1: %2; %3")
        .arg(QString::fromStdString(station.locator).toUpper(), shortText, longText);
}

MapView::MapView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setMinimumSize(Scaled(200), Scaled(200));
    connect(&watcher_, &QFutureWatcher<MapBase>::finished, this, &MapView::BaseDone);
}

// A function started by QtConcurrent::run cannot be cancelled, so closing waits for a picture
// still being drawn.
MapView::~MapView() { watcher_.waitForFinished(); }

// Collects everything the still picture depends on. A new input must be added here and to the
// comparison of MapScene, or RequestBase would take the old picture for current.
MapScene MapView::WantedScene() const {
    MapScene scene;
    scene.logicalSize = size();
    scene.devicePixelRatio = devicePixelRatioF();
    scene.centre = centre_;
    scene.data = data_;
    scene.subsolar = subsolar_;
    scene.sublunar = sublunar_;
    scene.marks = marks_;
    scene.fieldLetters = fieldLetters_;
    scene.scale = Scale();
    return scene;
}

void MapView::SetCentre(const std::string& ownLocator) {
    if (ownLocator == ownLocator_) return;
    ownLocator_ = ownLocator;
    centre_ = LocatorCentre(ownLocator);
    UpdatePaths();
    Relabel();
    RequestBase();
    update();
}

// There is no update() here, nor in the other setters that change only the still picture: BaseDone
// repaints once the new picture is ready.
void MapView::SetData(std::shared_ptr<const MapData> mapData) {
    data_ = std::move(mapData);
    RequestBase();
}

void MapView::SetTime(int64_t unixSeconds) {
    subsolar_ = SubsolarPoint(unixSeconds);
    sublunar_ = SublunarPoint(unixSeconds);
    QRegion changed;
    Relabel(&changed);
    update(changed);
    RequestBase();
}

void MapView::SetMarks(std::vector<MapMark> marks) {
    if (marks == marks_) return;
    marks_ = std::move(marks);
    Relabel();
    update();
    RequestBase();
}

void MapView::SetFieldLetters(bool on) {
    fieldLetters_ = on;
    RequestBase();
}

void MapView::SetStation(std::optional<MapStation> station) {
    station_ = std::move(station);
    UpdatePaths();
    Relabel();
    update();
}

// Must run after each change of the centre or the station. Without a station both paths end up
// empty; stationPoint_ keeps its old value, which DrawStation then does not read.
void MapView::UpdatePaths() {
    shortPath_.clear();
    longPath_.clear();
    if (!station_) return;
    const AzimuthalEquidistant map(centre_);
    const GeoPoint target = LocatorCentre(station_->locator);
    const double bearing = InitialBearingDeg(centre_, target);
    const double angle = CentralAngleRad(centre_, target);
    shortPath_ = PathFromCentre(map, bearing, angle);
    longPath_ = LongPathFromCentre(map, bearing, angle);
    stationPoint_ = map.Project(target);
}

void MapView::SetBeams(const MapBeams& beams) {
    if (beams == beams_) return;
    QRegion dirty;
    for (size_t i = 0; i < beams.size(); ++i) {
        if (beams[i] == beams_[i]) continue;
        dirty += BeamRegion(beams_[i], static_cast<int>(i) + 1);
        dirty += BeamRegion(beams[i], static_cast<int>(i) + 1);
    }
    beams_ = beams;
    Relabel(&dirty);
    update(dirty);
}

// Has to cover all that DrawBeams paints for a beam: the heading line, the target line while
// turning, and the number. Anything added there needs its area added here.
QRegion MapView::BeamRegion(const MapBeam& beam, int) const {
    QRegion region;
    if (!beam.shown) return region;
    const QRectF disc = Disc();
    // Padding goes on both sides of the line: 6.5 pixels for a selected beam at scale 1, where
    // half the pen is 1.75. The rest leaves room for the smoothed edges.
    const double pad = BeamWidth(beam, Scale()) + 3;
    // Short pieces along each line, so that a change repaints a strip
    // rather than the square the line spans.
    auto strip = [&](int16_t azimuth) {
        constexpr int kPieces = 16;
        QPointF from = disc.center();
        for (int k = 1; k <= kPieces; ++k) {
            const QPointF to = DiscToWidget(disc, PlaneDirection(azimuth, double(k) / kPieces));
            // A piece running left or up gives a negative width or height, which normalized()
            // turns round. The padding also gives body to a level or upright piece, and
            // toAlignedRect rounds outwards.
            region += QRectF(from, to).normalized().adjusted(-pad, -pad, pad, pad).toAlignedRect();
            from = to;
        }
    };
    strip(beam.heading);
    if (beam.target != 1000) strip(beam.target);
    region += NumberRect(disc, beam.heading, Scale()).adjusted(-2, -2, 2, 2).toAlignedRect();
    return region;
}

void MapView::RequestBase() {
    wantedScene_ = WantedScene();
    if (rendering_ || (!base_.isNull() && baseScene_ == wantedScene_)) return;
    rendering_ = true;
    renderingScene_ = wantedScene_;
    const MapScene scene = renderingScene_;
    // A picture of the same size is drawn over in place: until it is done
    // nothing is painted from it (the screen keeps what it shows).
    QImage into;
    if (!base_.isNull() && base_.size() == MapBasePixels(scene) && base_.devicePixelRatio() == scene.devicePixelRatio) {
        into = std::move(base_);
        base_ = QImage();
        drawingOver_ = true;
    }
    std::shared_ptr<const MapOutlines> outlines = outlines_;
    watcher_.setFuture(QtConcurrent::run([scene, image = std::move(into), outlines]() mutable {
        if (scene.data && (!outlines || !outlines->Fit(scene))) outlines = ProjectOutlines(scene);
        return MapBase{RenderMapBase(scene, std::move(image), outlines.get()), outlines};
    }));
}

void MapView::BaseDone() {
    if (!rendering_ || !watcher_.isFinished()) return;
    MapBase done = watcher_.result();
    // The future's copy goes, so that the next picture can be drawn over this one.
    watcher_.setFuture(QFuture<MapBase>());
    base_ = std::move(done.image);
    outlines_ = std::move(done.outlines);
    baseScene_ = renderingScene_;
    rendering_ = false;
    drawingOver_ = false;
    update();
    if (!(baseScene_ == wantedScene_)) RequestBase();
}

void MapView::FinishBase() {
    wantedScene_ = WantedScene();
    // Two rounds normally do: one for a picture under way with an older scene, one for the scene
    // wanted now. The limit keeps the loop from running forever.
    for (int guard = 0; guard < 10 && BasePending(); ++guard) {
        if (!rendering_) RequestBase();
        watcher_.waitForFinished();
        BaseDone();
    }
}

void MapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relabel();
    RequestBase();
}

void MapView::paintEvent(QPaintEvent* event) {
    // While the picture is drawn over, the screen keeps showing it; what was
    // to be painted meanwhile is painted when it is done.
    if (drawingOver_ && baseScene_.logicalSize == size()) return;
    QPainter p(this);
    const QRect exposed = event->rect();
    if (!base_.isNull() && baseScene_.logicalSize == size() && baseScene_.devicePixelRatio == devicePixelRatioF()) {
        // Rectangle by rectangle: the bounding rectangle of a few strips
        // along a beam is most of the picture.
        const double dpr = base_.devicePixelRatio();
        for (const QRect& r : event->region()) {
            const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
            p.drawImage(QRectF(r), base_, source);
        }
    } else if (!base_.isNull()) {
        // While the picture for a new size is drawn, the old one stretched.
        p.fillRect(exposed, QColor(192, 192, 192));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF oldDisc = MapDiscRect(baseScene_.logicalSize, baseScene_.scale);
        const double dpr = base_.devicePixelRatio();
        p.drawImage(Disc(), base_,
                    QRectF(oldDisc.x() * dpr, oldDisc.y() * dpr, oldDisc.width() * dpr, oldDisc.height() * dpr));
    } else {
        p.fillRect(exposed, QColor(192, 192, 192));
        p.setPen(Qt::black);
        p.drawEllipse(Disc());
    }
    p.setRenderHint(QPainter::Antialiasing);
    DrawStation(p);
    DrawOthers(p);
    DrawBeams(p);
    DrawLabels(p, event->region());
}

void MapView::DrawStation(QPainter& p) const {
    const QRectF disc = Disc();
    const double scale = Scale();
    const QPointF centre = disc.center();
    p.setPen(QPen(kOwn, 1.5 * scale));
    p.setBrush(Qt::yellow);
    p.drawEllipse(centre, 4 * scale, 4 * scale);
    if (!station_) return;
    auto draw = [&](const std::vector<PlaneLine>& lines, bool used) {
        QPen pen(kPath, (used ? 2.5 : 1.5) * scale, used ? Qt::SolidLine : Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const PlaneLine& line : lines) {
            QPolygonF poly;
            for (const PlanePoint& q : line) poly.append(DiscToWidget(disc, q));
            p.drawPolyline(poly);
        }
    };
    draw(station_->longPath ? shortPath_ : longPath_, false);
    draw(station_->longPath ? longPath_ : shortPath_, true);
    const QPointF at = DiscToWidget(disc, stationPoint_);
    p.setPen(QPen(kPath, 2 * scale));
    p.setBrush(Qt::white);
    p.drawEllipse(at, kStationRadius * scale, kStationRadius * scale);
}

std::vector<OtherBeam> OtherBeamsOf(const StationBoard& stations) {
    std::vector<OtherBeam> beams;
    for (const auto& [prefix, s] : stations.Stations()) {
        if (!s.online) continue;
        GeoPoint place;
        if (s.latitude && s.longitude) place = GeoPoint{*s.latitude, *s.longitude};
        else if (CheckLocator(s.locator) == 0) place = LocatorCentre(s.locator);
        else continue;
        for (const auto& [n, r] : s.rotors) {
            if (!r.heading) continue;
            beams.push_back({place, static_cast<int16_t>(((*r.heading % 360) + 360) % 360), r.turning,
                             s.name + " " + std::to_string(n)});
        }
    }
    return beams;
}

void MapView::SetOthers(std::vector<OtherBeam> others) {
    const auto same = [](const OtherBeam& a, const OtherBeam& b) {
        return a.place.latitudeDeg == b.place.latitudeDeg && a.place.longitudeDeg == b.place.longitudeDeg &&
               a.heading == b.heading && a.turning == b.turning && a.label == b.label;
    };
    if (std::equal(others.begin(), others.end(), others_.begin(), others_.end(), same)) return;
    others_ = std::move(others);
    Relabel();
    update();
}

// Each other station's beam: a great circle from its place along the
// heading, a quarter of the way round the earth.
std::vector<QPolygonF> MapView::OtherPieces(const OtherBeam& beam) const {
    constexpr double kReachRad = M_PI / 4;
    constexpr int kPoints = 24;
    const QRectF disc = Disc();
    const AzimuthalEquidistant map(centre_);
    std::vector<GeoPoint> line;
    for (int k = 0; k <= kPoints; ++k) line.push_back(Destination(beam.place, beam.heading, kReachRad * k / kPoints));
    std::vector<QPolygonF> pieces;
    for (const PlaneLine& piece : ProjectLine(map, line)) {
        QPolygonF poly;
        for (const PlanePoint& q : piece) poly.append(DiscToWidget(disc, q));
        pieces.push_back(std::move(poly));
    }
    return pieces;
}

void MapView::DrawOthers(QPainter& p) const {
    const QRectF disc = Disc();
    const double scale = Scale();
    const AzimuthalEquidistant map(centre_);
    for (const OtherBeam& beam : others_) {
        const QColor colour = beam.turning ? kOtherMoving : kOther;
        p.setPen(QPen(colour, 2 * scale, beam.turning ? Qt::DashLine : Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        for (const QPolygonF& piece : OtherPieces(beam)) p.drawPolyline(piece);
        const QPointF at = DiscToWidget(disc, map.Project(beam.place));
        p.setPen(QPen(colour, 1.5 * scale));
        p.setBrush(Qt::white);
        p.drawEllipse(at, kOtherRadius * scale, kOtherRadius * scale);
    }
}

LabelObstacles MapView::Obstacles() const {
    const QRectF disc = Disc();
    const double scale = Scale();
    const AzimuthalEquidistant map(centre_);
    const QPointF c = disc.center();
    const double r = disc.width() / 2;
    auto square = [](QPointF at, double half) { return LabelBox{at.x() - half, at.y() - half, 2 * half, 2 * half}; };
    auto box = [](const QRectF& b) { return LabelBox{b.x(), b.y(), b.width(), b.height()}; };
    auto line = [](QPointF a, QPointF b, double halfWidth) { return LabelLine{a.x(), a.y(), b.x(), b.y(), halfWidth}; };
    auto polyline = [&](std::vector<LabelLine>& into, const QPolygonF& poly, double halfWidth) {
        for (qsizetype k = 1; k < poly.size(); ++k) into.push_back(line(poly[k - 1], poly[k], halfWidth));
    };
    LabelObstacles o;
    o.marks.push_back(square(c, 5.5 * scale));
    for (size_t i = 0; i < beams_.size(); ++i) {
        const MapBeam& beam = beams_[i];
        if (!beam.shown) continue;
        o.beams.push_back(line(c, RimPoint(disc, beam.heading), BeamWidth(beam, scale) / 2 + 1));
        if (beam.target != 1000) o.beams.push_back(line(c, RimPoint(disc, beam.target), 0.75 * scale + 1));
        o.marks.push_back(box(NumberRect(disc, beam.heading, scale)));
    }
    for (const OtherBeam& beam : others_) {
        for (const QPolygonF& piece : OtherPieces(beam)) polyline(o.beams, piece, scale + 1);
        o.marks.push_back(square(DiscToWidget(disc, map.Project(beam.place)), (kOtherRadius + 1) * scale));
    }
    if (station_) {
        for (const auto* lines : {&shortPath_, &longPath_})
            for (const PlaneLine& piece : *lines) {
                QPolygonF poly;
                for (const PlanePoint& q : piece) poly.append(DiscToWidget(disc, q));
                polyline(o.avoidLines, poly, 1.25 * scale + 1);
            }
        o.marks.push_back(square(DiscToWidget(disc, stationPoint_), (kStationRadius + 1.5) * scale));
    }
    if (subsolar_) o.marks.push_back(square(DiscToWidget(disc, map.Project(*subsolar_)), 11 * scale));
    if (sublunar_) o.marks.push_back(square(DiscToWidget(disc, map.Project(*sublunar_)), 8 * scale));
    for (const MapMark& mark : marks_) {
        if (mark.place) o.marks.push_back(square(DiscToWidget(disc, map.Project(*mark.place)), (kDiamond + 1) * scale));
        if (!mark.NamedAtRim()) continue;
        const PlanePoint d = PlaneDirection(mark.bearingDeg, 1.0);
        const QPointF inner(c.x() + d.x * (r - kTickInside * scale), c.y() - d.y * (r - kTickInside * scale));
        const QPointF outer(c.x() + d.x * (r + kTickOutside * scale), c.y() - d.y * (r + kTickOutside * scale));
        o.marks.push_back(box(QRectF(inner, outer).normalized().adjusted(-2 * scale, -2 * scale, 2 * scale, 2 * scale)));
    }
    for (const RimText& text : RimTexts(disc, scale)) o.marks.push_back(box(text.box));
    return o;
}

void MapView::Relabel(QRegion* changed) {
    const QRectF disc = Disc();
    const double scale = Scale();
    const AzimuthalEquidistant map(centre_);
    const QPointF c = disc.center();
    std::vector<MapLabel> wanted;
    std::vector<LabelRequest> requests;
    auto request = [&](QString text, QColor colour, QFont font, int importance, auto places) {
        const QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(text) + 2;
        const double h = metrics.height();
        wanted.push_back({std::move(text), QRectF(), colour, font, QPainterPath()});
        requests.push_back({places(w, h), importance});
    };
    QFont bold = font();
    bold.setBold(true);
    if (station_) {
        QFont stationFont = bold;
        stationFont.setPixelSize(static_cast<int>(13 * scale));
        const QPointF at = DiscToWidget(disc, stationPoint_);
        request(QString::fromStdString(station_->locator).toUpper(), kPath, stationFont, 3, [&](double w, double h) {
            return PlacesAround(at.x(), at.y(), w, h, (kStationRadius + 2) * scale);
        });
    }
    QFont presetFont = bold;
    presetFont.setPixelSize(std::max(8, static_cast<int>(11 * scale)));
    for (const MapMark& mark : marks_) {
        QString name = QString::fromStdString(mark.name);
        // A name that does not say so already tells that the mark is the long path's.
        if (mark.longPath && !name.endsWith(QStringLiteral("LP"), Qt::CaseInsensitive)) name += QStringLiteral(" LP");
        const QPointF at = MarkPoint(disc, map, mark);
        request(std::move(name), PresetMarkColour(), presetFont, 2, [&](double w, double h) {
            if (mark.NamedAtRim())
                return PlacesInsideRim(c.x(), c.y(), disc.width() / 2, mark.bearingDeg, w, h, 11 * scale);
            return PlacesAround(at.x(), at.y(), w, h, (kDiamond + 2) * scale);
        });
    }
    QFont otherFont = font();
    otherFont.setPixelSize(static_cast<int>(11 * scale));
    for (const OtherBeam& beam : others_) {
        const QPointF at = DiscToWidget(disc, map.Project(beam.place));
        request(QString::fromStdString(beam.label), beam.turning ? kOtherMoving : kOther, otherFont, 1,
                [&](double w, double h) { return PlacesAround(at.x(), at.y(), w, h, (kOtherRadius + 2) * scale); });
    }
    const auto placed = PlaceLabels(requests, Obstacles(), {0, 0, double(width()), double(height())});
    std::vector<MapLabel> labels;
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i]) continue;
        MapLabel& label = wanted[i];
        label.box = QRectF(placed[i]->left, placed[i]->top, placed[i]->width, placed[i]->height);
        // The same text at the same place keeps its outline.
        const auto kept = std::find_if(labels_.begin(), labels_.end(), [&](const MapLabel& l) {
            return l.box == label.box && l.text == label.text && l.font == label.font;
        });
        if (kept != labels_.end()) {
            label.outline = kept->outline;
        } else {
            const QFontMetricsF metrics(label.font);
            label.outline.addText(QPointF(label.box.left() + 1, label.box.top() + metrics.ascent()), label.font,
                                  label.text);
        }
        labels.push_back(std::move(label));
    }
    if (changed) {
        const auto same = [](const MapLabel& a, const MapLabel& b) {
            return a.box == b.box && a.text == b.text && a.colour == b.colour;
        };
        const auto addMissing = [&](const std::vector<MapLabel>& from, const std::vector<MapLabel>& in) {
            for (const MapLabel& l : from)
                if (std::none_of(in.begin(), in.end(), [&](const MapLabel& m) { return same(l, m); }))
                    *changed += l.box.toAlignedRect().adjusted(-1, -1, 1, 1);
        };
        addMissing(labels_, labels);
        addMissing(labels, labels_);
    }
    labels_ = std::move(labels);
}

// Each name with a pale halo, so that it reads on the night side and over
// coastlines as well as on the sea.
void MapView::DrawLabels(QPainter& p, const QRegion& exposed) const {
    const QPen halo(QColor(255, 255, 255, 190), 2.5 * Scale(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const MapLabel& label : labels_) {
        if (!exposed.intersects(label.box.toAlignedRect())) continue;
        p.strokePath(label.outline, halo);
        p.fillPath(label.outline, label.colour);
    }
}

void MapView::DrawBeams(QPainter& p) const {
    const QRectF disc = Disc();
    const double scale = Scale();
    QFont font = p.font();
    font.setBold(true);
    // The selected slot's beam last, over the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < beams_.size(); ++i) {
            const MapBeam& beam = beams_[i];
            // The first pass takes the beams that are not selected, the second the selected one.
            if (!beam.shown || beam.selected != (pass == 1)) continue;
            const bool turning = beam.target != 1000;
            const QColor colour = turning ? kMoving : kAtRest;
            if (turning) {
                p.setPen(QPen(colour, 1.5 * scale, Qt::DotLine));
                p.drawLine(disc.center(), DiscToWidget(disc, PlaneDirection(beam.target, 1.0)));
            }
            QPen pen(colour, BeamWidth(beam, scale));
            // The default square cap would carry the line half its width past the rim.
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(disc.center(), DiscToWidget(disc, PlaneDirection(beam.heading, 1.0)));
            const QRectF number = NumberRect(disc, beam.heading, scale);
            font.setPixelSize(std::max(8, static_cast<int>(number.height() * 0.85)));
            p.setFont(font);
            p.setPen(colour);
            p.drawText(number, Qt::AlignCenter, QString::number(i + 1));
        }
    }
}

std::optional<int> MapView::BearingAt(QPointF widgetPos) const {
    const PlanePoint q = WidgetToDisc(Disc(), widgetPos);
    if (std::hypot(q.x, q.y) > 1.0) return std::nullopt;
    // The remainder comes after the rounding: 359.6 rounds to 360 and is given as 0.
    return static_cast<int>(std::nearbyint(PlaneBearingDeg(q))) % 360;
}

QString MapView::Describe(QPointF widgetPos) const {
    const PlanePoint q = WidgetToDisc(Disc(), widgetPos);
    const AzimuthalEquidistant map(centre_);
    const std::optional<GeoPoint> place = map.Unproject(q);
    const std::optional<int> bearing = BearingAt(widgetPos);
    if (!place || !bearing) return {};
    const double km = std::hypot(q.x, q.y) * kPi * kEarthRadiusKm;
    return QStringLiteral("%1°, %2, %3").arg(*bearing).arg(DistanceText(km, miles)).arg(QString::fromStdString(LocatorOf(*place)));
}

void MapView::mousePressEvent(QMouseEvent* event) {
    // Any button, as on the compass.
    if (const std::optional<int> bearing = BearingAt(event->position())) emit Pressed(*bearing);
}

void MapView::mouseMoveEvent(QMouseEvent* event) { emit Hovered(Describe(event->position())); }

void MapView::leaveEvent(QEvent*) { emit Hovered(QString()); }

MapLegend::MapLegend(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {

// The legend's entries, in order.
enum class LegendMark { Own, Beam, Turning, Station, Preset, Sun, Moon, GreyLine };
struct LegendEntry {
    LegendMark mark;
    const char* text;
};
constexpr LegendEntry kLegend[] = {
    {LegendMark::Own, "This station"}, {LegendMark::Beam, "Beam"},        {LegendMark::Turning, "Turning"},
    {LegendMark::Station, "Go-to target"}, {LegendMark::Preset, "Preset"}, {LegendMark::Sun, "Sun"},
    {LegendMark::Moon, "Moon"},        {LegendMark::GreyLine, "Grey line"},
};

}  // namespace

std::vector<MapLegend::Entry> MapLegend::Layout(int width) const {
    const QFontMetricsF metrics(font());
    const double scale = logicalDpiY() > 0 ? logicalDpiY() / 96.0 : 1.0;
    const double rowHeight = std::max(metrics.height(), 16 * scale);
    const double symbolWidth = 18 * scale;
    const double gap = 4 * scale;
    const double spacing = 12 * scale;
    std::vector<Entry> entries;
    double x = 0;
    double y = 0;
    for (const LegendEntry& e : kLegend) {
        const QString text = QString::fromLatin1(e.text);
        const double textWidth = metrics.horizontalAdvance(text) + 1;
        const double entryWidth = symbolWidth + gap + textWidth;
        if (x > 0 && x + entryWidth > width) {
            x = 0;
            y += rowHeight;
        }
        entries.push_back({text, QRectF(x, y, symbolWidth, rowHeight),
                           QRectF(x + symbolWidth + gap, y, textWidth, rowHeight)});
        x += entryWidth + spacing;
    }
    return entries;
}

int MapLegend::heightForWidth(int width) const {
    const std::vector<Entry> entries = Layout(width);
    return entries.empty() ? 0 : static_cast<int>(std::ceil(entries.back().textBox.bottom()));
}

QSize MapLegend::sizeHint() const {
    const std::vector<Entry> entries = Layout(std::numeric_limits<int>::max());
    return {static_cast<int>(std::ceil(entries.back().textBox.right())), heightForWidth(width() > 0 ? width() : 400)};
}

QSize MapLegend::minimumSizeHint() const {
    // The widest entry alone on its row.
    int widest = 0;
    for (const Entry& e : Layout(0)) widest = std::max(widest, static_cast<int>(std::ceil(e.textBox.right())));
    return {widest, heightForWidth(widest)};
}

void MapLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = logicalDpiY() > 0 ? logicalDpiY() / 96.0 : 1.0;
    const std::vector<Entry> entries = Layout(width());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const QPointF c = e.symbol.center();
        const QLineF across(e.symbol.left() + 1, c.y(), e.symbol.right() - 1, c.y());
        auto pen = [&](QColor colour, double w) {
            QPen line(colour, w * scale);
            line.setCapStyle(Qt::FlatCap);
            p.setPen(line);
            p.setBrush(Qt::NoBrush);
        };
        switch (kLegend[i].mark) {
        case LegendMark::Own:
            p.setPen(QPen(kOwn, 1.5 * scale));
            p.setBrush(Qt::yellow);
            p.drawEllipse(c, 4 * scale, 4 * scale);
            break;
        case LegendMark::Beam:
            pen(kAtRest, 3);
            p.drawLine(across);
            break;
        case LegendMark::Turning:
            pen(kMoving, 3);
            p.drawLine(across);
            break;
        case LegendMark::Station:
            pen(kPath, 2);
            p.drawLine(QLineF(across.p1(), c));
            p.setBrush(Qt::white);
            p.drawEllipse(c, kStationRadius * scale * 0.8, kStationRadius * scale * 0.8);
            break;
        case LegendMark::Preset:
            DrawPlaceMark(p, c, scale);
            break;
        case LegendMark::Sun:
            DrawSunMark(p, c, scale * 0.8);
            break;
        case LegendMark::Moon:
            DrawMoonMark(p, c, scale * 0.8);
            break;
        case LegendMark::GreyLine:
            pen(GreyLineColour(), 1.8);
            p.drawLine(across);
            break;
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(e.textBox, Qt::AlignLeft | Qt::AlignVCenter, e.text);
    }
}

TMapWindow::TMapWindow(const QString& dataFolder, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MapWindow"));
    setWindowTitle(QStringLiteral("ZRK Rotator Map"));
    clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    view_ = new MapView(this);
    view_->setObjectName(QStringLiteral("MapView"));
    view_->miles = LocaleUsesMiles();
    legend_ = new MapLegend(this);
    legend_->setObjectName(QStringLiteral("MapLegend"));
    // Long texts wrap rather than widen the window past its size.
    stationLabel_ = new QLabel(this);
    stationLabel_->setObjectName(QStringLiteral("StationText"));
    stationLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stationLabel_->setWordWrap(true);
    hoverLabel_ = new QLabel(this);
    hoverLabel_->setObjectName(QStringLiteral("HoverText"));
    hoverLabel_->setWordWrap(true);
    fieldLetters_ = new QCheckBox(QStringLiteral("&Field letters"), this);
    fieldLetters_->setObjectName(QStringLiteral("FieldLetters"));
    auto* lower = new QHBoxLayout;
    lower->addWidget(hoverLabel_, 1);
    lower->addWidget(fieldLetters_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(view_, 1);
    layout->addWidget(legend_);
    layout->addWidget(stationLabel_);
    layout->addLayout(lower);
    resize(Scaled(560), Scaled(620));

    connect(view_, &MapView::Pressed, this, &TMapWindow::Pressed);
    connect(view_, &MapView::Hovered, this, [this](const QString& text) {
        hoverLabel_->setText(text.isEmpty() ? dataProblem_ : text);
    });
    connect(fieldLetters_, &QCheckBox::toggled, view_, &MapView::SetFieldLetters);
    minuteTimer_.setSingleShot(true);
    connect(&minuteTimer_, &QTimer::timeout, this, &TMapWindow::MinuteTick);

    connect(&loading_, &QFutureWatcher<std::shared_ptr<const MapData>>::finished, this, [this] {
        const std::shared_ptr<const MapData> loaded = loading_.result();
        if (!loaded->error.empty())
            dataProblem_ = QStringLiteral("No coastlines (package %1): %2")
                               .arg(QString::fromLatin1(kMapDataPackage), QString::fromStdString(loaded->error));
        hoverLabel_->setText(dataProblem_);
        view_->SetData(loaded);
    });
    loading_.setFuture(ReadMapData(dataFolder));
}

TMapWindow::~TMapWindow() { loading_.waitForFinished(); }

void TMapWindow::FinishLoading() {
    loading_.waitForFinished();
    // Waiting alone does not run the handler: the watcher learns of the end through a posted
    // event. Delivering it here hands the data to the view before this returns; the picture itself
    // may still be in the works.
    QCoreApplication::sendPostedEvents(&loading_);
    QCoreApplication::processEvents();
}

void TMapWindow::Refresh(const std::string& ownLocator, const MapBeams& beams) {
    if (ownLocator != view_->Centre()) {
        view_->SetCentre(ownLocator);
        // Bearings and distances are reckoned from the own locator, so the text has to follow it,
        // and only after the view holds the new one.
        UpdateStationText();
    }
    view_->SetBeams(beams);
}

void TMapWindow::SetStation(std::optional<MapStation> station) {
    station_ = std::move(station);
    view_->SetStation(station_);
    UpdateStationText();
}

void TMapWindow::SetMarks(std::vector<MapMark> marks) { view_->SetMarks(std::move(marks)); }

QString TMapWindow::StationLine() const { return stationLabel_->text(); }
QString TMapWindow::HoverLine() const { return hoverLabel_->text(); }

void TMapWindow::UpdateStationText() {
    stationLabel_->setText(station_ ? StationText(*station_, view_->Centre(), view_->miles)
                                    : QStringLiteral("Go to a locator or call to see its paths."));
}

void TMapWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    MinuteTick();
}

void TMapWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden window asks for no new picture each minute; showEvent brings the time up to date
    // and starts the timer again.
    minuteTimer_.stop();
}

void TMapWindow::MinuteTick() {
    const int64_t now = clock();
    view_->SetTime(now);
    // The next run just after the next full minute.
    const int64_t toNext = 60 - now % 60;
    minuteTimer_.start(static_cast<int>(toNext * 1000 + 200));
}

}  // namespace zrk
