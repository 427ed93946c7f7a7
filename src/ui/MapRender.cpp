// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MapRender.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace zrk {
namespace {

// Paints a still picture of a round great-circle map and holds the conversions between widget
// positions and the unit disc that the map is projected onto. RenderMapBase is the entry: it sizes
// the image, asks MapDiscRect for the disc, then lays the picture down from sea to preset marks,
// each layer covering the ones before. Places on the earth go through the projection to a point on
// a disc of radius 1 with y upwards, and DiscToWidget turns that into painter coordinates with y
// downwards. The helpers share one QPainter and leave their pen, brush and font set, so each sets
// what it depends on or relies on its caller for it.
const QColor kBackground(192, 192, 192);
const QColor kSea(214, 232, 248);
const QColor kGraticule(160, 185, 215);
const QColor kCoast(40, 90, 30);
const QColor kLake(70, 120, 190);
const QColor kBorder(150, 90, 90);
const QColor kGreyLine(60, 60, 90);
const QColor kFieldLetters(90, 100, 140);
const QColor kRim(0, 0, 0);
const QColor kSunFill(255, 204, 0);
const QColor kSunEdge(200, 100, 0);
const QColor kMoonFill(95, 95, 150);
const QColor kPresetMark(0, 120, 120);

// Uses the pen the caller has set. Each piece becomes a polyline of its own, so no stroke joins
// the end of one piece to the start of the next.
void DrawLines(QPainter& p, const QRectF& disc, const std::vector<PlaneLine>& lines) {
    for (const PlaneLine& line : lines) {
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(line.size()));
        for (const PlanePoint& q : line) poly.append(DiscToWidget(disc, q));
        p.drawPolyline(poly);
    }
}

// The lines of the levels that `wanted` picks in the widget, simplified for
// the scale: points that would move the line by under half a device pixel
// are left out, and a line (an island, a lake) smaller than a device pixel
// with them. Drawn point for point, the data's small steps make a jagged
// stroke.
template <typename Wanted>
std::vector<QPolygonF> OutlinesOf(const QRectF& disc, double dpr, const AzimuthalEquidistant& map,
                                  const std::vector<MapLine>& lines, Wanted wanted) {
    const double devicePixel = 2.0 / (disc.width() * dpr);  // one device pixel in the unit disc
    std::vector<QPolygonF> out;
    for (const MapLine& line : lines) {
        if (!wanted(line.level)) continue;
        for (const PlaneLine& piece : ProjectLine(map, line.points)) {
            if (LineExtent(piece) < devicePixel) continue;
            const PlaneLine simple = SimplifyLine(piece, devicePixel / 2);
            QPolygonF poly;
            poly.reserve(static_cast<qsizetype>(simple.size()));
            for (const PlanePoint& q : simple) poly.append(DiscToWidget(disc, q));
            out.push_back(std::move(poly));
        }
    }
    return out;
}

void DrawPolylines(QPainter& p, const std::vector<QPolygonF>& lines) {
    for (const QPolygonF& line : lines) p.drawPolyline(line);
}

// Coast lines of this level are drawn in the lake colour and those of other levels in the coast
// colour; RenderMapBase makes one pass for each, so no line is drawn twice.
constexpr int kLakeLevel = 2;

// Night shading: darker the lower the sun, from the horizon down to 12
// degrees under it (nautical dusk), worked out on a grid of half the device
// pixels and laid over the image's pixels inside the disc, each the grid's
// value there between its four nearest points. Done on the image itself, it
// needs no second picture of the disc.
void DrawNight(QImage& image, const QRectF& disc, double dpr, const AzimuthalEquidistant& map, GeoPoint subsolar) {
    const SunLight sun(map, subsolar);
    const int side = std::max(8, static_cast<int>(std::ceil(disc.width() * dpr / 2)));
    constexpr int kNightAlpha = 110;
    std::vector<uint8_t> grid(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    std::vector<char> dark(static_cast<size_t>(side), 0);  // rows of the grid with some night
    for (int y = 0; y < side; ++y) {
        const double py = 1.0 - 2.0 * (y + 0.5) / side;
        for (int x = 0; x < side; ++x) {
            const double px = 2.0 * (x + 0.5) / side - 1.0;
            if (px * px + py * py > 1.02) continue;
            const double altitude = sun.AltitudeDeg({px, py});
            if (altitude >= 0) continue;
            grid[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(kNightAlpha * std::min(1.0, -altitude / 12.0) + 0.5);
            dark[static_cast<size_t>(y)] = 1;
        }
    }
    const double left = disc.left() * dpr;
    const double top = disc.top() * dpr;
    const double width = disc.width() * dpr;
    const double radius = width / 2;
    const double cx = left + radius;
    const double cy = top + radius;
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, side - 1);
        y = std::clamp(y, 0, side - 1);
        return double(grid[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)]);
    };
    const int y0 = std::max(0, static_cast<int>(std::floor(top)));
    const int y1 = std::min(image.height(), static_cast<int>(std::ceil(top + width)));
    for (int y = y0; y < y1; ++y) {
        const double dy = y + 0.5 - cy;
        if (std::abs(dy) >= radius) continue;
        const double half = std::sqrt(radius * radius - dy * dy);
        const int x0 = std::max(0, static_cast<int>(std::ceil(cx - half - 0.5)));
        const int x1 = std::min(image.width(), static_cast<int>(std::floor(cx + half - 0.5)) + 1);
        const double v = (y + 0.5 - top) / width * side - 0.5;
        const int gy = static_cast<int>(std::floor(v));
        const double fy = v - gy;
        if (!dark[static_cast<size_t>(std::clamp(gy, 0, side - 1))] &&
            !dark[static_cast<size_t>(std::clamp(gy + 1, 0, side - 1))])
            continue;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const double u = (x + 0.5 - left) / width * side - 0.5;
            const int gx = static_cast<int>(std::floor(u));
            const double fx = u - gx;
            const double alpha = (at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx) * (1 - fy) +
                                 (at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx) * fy;
            if (alpha < 0.5) continue;
            const double keep = 1.0 - alpha / 255.0;
            const QRgb d = row[x];
            row[x] = qRgb(static_cast<int>(10 * (1 - keep) + qRed(d) * keep + 0.5),
                          static_cast<int>(20 * (1 - keep) + qGreen(d) * keep + 0.5),
                          static_cast<int>(60 * (1 - keep) + qBlue(d) * keep + 0.5));
        }
    }
}

void DrawGraticule(QPainter& p, const QRectF& disc, const AzimuthalEquidistant& map) {
    // Stops short of 180, which is the same meridian as -180 and would be drawn twice.
    for (int lon = -180; lon < 180; lon += 30) {
        std::vector<GeoPoint> meridian;
        for (int lat = -90; lat <= 90; lat += 2) meridian.push_back({double(lat), double(lon)});
        DrawLines(p, disc, ProjectLine(map, meridian));
    }
    // The poles are left out because a parallel there is a single point. The inner loop does
    // include both -180 and 180, so that each circle closes.
    for (int lat = -60; lat <= 60; lat += 30) {
        std::vector<GeoPoint> parallel;
        for (int lon = -180; lon <= 180; lon += 2) parallel.push_back({double(lat), double(lon)});
        DrawLines(p, disc, ProjectLine(map, parallel));
    }
}

void DrawFieldLetters(QPainter& p, const QRectF& disc, const AzimuthalEquidistant& map, double scale) {
    QFont font = p.font();
    font.setPixelSize(static_cast<int>(std::clamp(disc.width() / 55, 7.0 * scale, 16.0 * scale)));
    p.setFont(font);
    p.setPen(kFieldLetters);
    // Towards the poles and the rim the fields crowd together: a letter pair
    // is left out where it would touch one already written.
    const double spacing = font.pixelSize() * 1.6;
    // Holds the centres of the pairs drawn so far. Rows run from R down to A, so of two crowding
    // pairs the one reached first, in the higher row, stays.
    std::vector<QPointF> written;
    for (int row = 17; row >= 0; --row) {
        for (int column = 0; column < 18; ++column) {
            const PlanePoint q = map.Project(FieldCentre(column, row));
            if (std::hypot(q.x, q.y) > 0.9) continue;
            const QPointF at = DiscToWidget(disc, q);
            const bool crowded = std::any_of(written.begin(), written.end(), [&](QPointF w) {
                return std::abs(w.x() - at.x()) < spacing && std::abs(w.y() - at.y()) < spacing * 0.7;
            });
            if (crowded) continue;
            written.push_back(at);
            // Column letter first, then row letter: column 9, row 14 gives JO.
            const QString text = QString(QChar('A' + column)) + QChar('A' + row);
            p.drawText(QRectF(at.x() - 2 * spacing, at.y() - spacing, 4 * spacing, 2 * spacing), Qt::AlignCenter,
                       text);
        }
    }
}

void DrawRim(QPainter& p, const QRectF& disc, double scale) {
    p.setPen(QPen(kRim, 1.5 * scale));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
    const QPointF c = disc.center();
    const double r = disc.width() / 2;
    for (int bearing = 0; bearing < 360; bearing += 10) {
        const PlanePoint d = PlaneDirection(bearing, 1.0);
        const double tick = (bearing % 30 == 0 ? 7 : 4) * scale;
        p.drawLine(QPointF(c.x() + d.x * r, c.y() - d.y * r), QPointF(c.x() + d.x * (r + tick), c.y() - d.y * (r + tick)));
    }
    p.setFont(RimFont(disc, scale));
    for (const RimText& text : RimTexts(disc, scale)) p.drawText(text.box, Qt::AlignCenter, text.text);
}

// The presets: a diamond at a place, a tick across the rim for a bearing,
// both for a station reached the long way. Their names are written by the
// window, where they keep clear of the beams.
void DrawMarks(QPainter& p, const QRectF& disc, const AzimuthalEquidistant& map, const std::vector<MapMark>& marks,
               double scale) {
    for (const MapMark& mark : marks) {
        if (mark.place) DrawPlaceMark(p, DiscToWidget(disc, map.Project(*mark.place)), scale, mark.longPath);
        if (!mark.NamedAtRim()) continue;
        const PlanePoint dir = PlaneDirection(mark.bearingDeg, 1.0);
        const QPointF c = disc.center();
        const double r = disc.width() / 2;
        auto along = [&](double radius) { return QPointF(c.x() + dir.x * radius, c.y() - dir.y * radius); };
        QPen pen(kPresetMark, 3 * scale);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(along(r - kTickInside * scale), along(r + kTickOutside * scale));
    }
}

}  // namespace

QPointF MarkPoint(const QRectF& disc, const AzimuthalEquidistant& map, const MapMark& mark) {
    return mark.place ? DiscToWidget(disc, map.Project(*mark.place)) : RimPoint(disc, mark.bearingDeg);
}

QPointF RimPoint(const QRectF& disc, double bearingDeg) { return DiscToWidget(disc, PlaneDirection(bearingDeg, 1.0)); }

QFont RimFont(const QRectF& disc, double scale) {
    QFont font;
    font.setPixelSize(static_cast<int>(std::clamp(disc.width() / 45, 9.0 * scale, 16.0 * scale)));
    return font;
}

std::vector<RimText> RimTexts(const QRectF& disc, double scale) {
    const QFont font = RimFont(disc, scale);
    const QFontMetricsF metrics(font);
    const QPointF c = disc.center();
    const double r = disc.width() / 2;
    std::vector<RimText> texts;
    for (int bearing = 0; bearing < 360; bearing += 30) {
        const PlanePoint d = PlaneDirection(bearing, 1.0);
        const QString text = bearing == 0 ? QStringLiteral("N") : bearing == 90 ? QStringLiteral("E")
                           : bearing == 180 ? QStringLiteral("S") : bearing == 270 ? QStringLiteral("W")
                           : QString::number(bearing);
        const double at = r + 7 * scale + font.pixelSize() * 0.9;
        const QPointF centre(c.x() + d.x * at, c.y() - d.y * at);
        const double w = metrics.horizontalAdvance(text) + 2;
        const double h = metrics.height();
        texts.push_back({text, QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h)});
    }
    return texts;
}

// The sun: a disc with rays.
void DrawSunMark(QPainter& p, QPointF at, double scale) {
    const double r = 5.5 * scale;
    p.setPen(QPen(kSunEdge, 1.5 * scale, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 8; ++k) {
        const PlanePoint d = PlaneDirection(45.0 * k, 1.0);
        p.drawLine(QPointF(at.x() + d.x * (r + 2 * scale), at.y() - d.y * (r + 2 * scale)),
                   QPointF(at.x() + d.x * (r + 5 * scale), at.y() - d.y * (r + 5 * scale)));
    }
    p.setBrush(kSunFill);
    p.drawEllipse(at, r, r);
}

// The moon: a crescent.
void DrawMoonMark(QPainter& p, QPointF at, double scale) {
    const double r = 7 * scale;
    QPainterPath disc;
    disc.addEllipse(at, r, r);
    QPainterPath bite;
    bite.addEllipse(QPointF(at.x() + 0.55 * r, at.y() - 0.2 * r), 0.85 * r, 0.85 * r);
    p.setPen(QPen(Qt::white, 1.0 * scale));
    p.setBrush(kMoonFill);
    p.drawPath(disc.subtracted(bite));
}

void DrawPlaceMark(QPainter& p, QPointF at, double scale, bool open) {
    const double d = kDiamond * scale;
    const QPolygonF diamond({QPointF(at.x(), at.y() - d), QPointF(at.x() + d, at.y()), QPointF(at.x(), at.y() + d),
                             QPointF(at.x() - d, at.y())});
    if (open) {
        p.setPen(QPen(kPresetMark, 1.5 * scale));
        p.setBrush(Qt::white);
    } else {
        p.setPen(QPen(Qt::white, 1.0 * scale));
        p.setBrush(kPresetMark);
    }
    p.drawPolygon(diamond);
}

QColor SunMarkColour() { return kSunFill; }
QColor MoonMarkColour() { return kMoonFill; }
QColor PresetMarkColour() { return kPresetMark; }
QColor GreyLineColour() { return kGreyLine; }

// The largest centred square that leaves a margin for ticks and labels. At 500 by 400 and scale 1
// the margin is 24 and the side 352, at (74, 24). The side never falls below 10, which keeps the
// radius WidgetToDisc divides by above zero; in a smaller widget the square sticks out.
QRectF MapDiscRect(QSizeF widgetSize, double scale) {
    const double margin =
        std::clamp(std::min(widgetSize.width(), widgetSize.height()) * 0.06, 14.0 * scale, 40.0 * scale);
    const double side = std::max(10.0, std::min(widgetSize.width(), widgetSize.height()) - 2 * margin);
    return {(widgetSize.width() - side) / 2, (widgetSize.height() - side) / 2, side, side};
}

QPointF DiscToWidget(const QRectF& disc, PlanePoint q) {
    const double r = disc.width() / 2;
    return {disc.center().x() + q.x * r, disc.center().y() - q.y * r};
}

// The inverse of DiscToWidget for the same disc: with the centre at (250, 200) and radius 176,
// (250, 112) gives (0, 0.5). Positions beyond the rim are not cut off and give a length over 1.
PlanePoint WidgetToDisc(const QRectF& disc, QPointF p) {
    const double r = disc.width() / 2;
    return {(p.x() - disc.center().x()) / r, (disc.center().y() - p.y()) / r};
}

bool MapOutlines::Fit(const MapScene& scene) const {
    return logicalSize == scene.logicalSize && devicePixelRatio == scene.devicePixelRatio && scale == scene.scale &&
           centre.latitudeDeg == scene.centre.latitudeDeg && centre.longitudeDeg == scene.centre.longitudeDeg &&
           data == scene.data;
}

std::shared_ptr<const MapOutlines> ProjectOutlines(const MapScene& scene) {
    auto outlines = std::make_shared<MapOutlines>();
    outlines->logicalSize = scene.logicalSize;
    outlines->devicePixelRatio = scene.devicePixelRatio;
    outlines->scale = scene.scale;
    outlines->centre = scene.centre;
    outlines->data = scene.data;
    if (!scene.data) return outlines;
    const double dpr = scene.devicePixelRatio > 0 ? scene.devicePixelRatio : 1.0;
    const QRectF disc = MapDiscRect(scene.logicalSize, scene.scale);
    const AzimuthalEquidistant map(scene.centre);
    outlines->lakes = OutlinesOf(disc, dpr, map, scene.data->coast, [](int level) { return level == kLakeLevel; });
    outlines->borders = OutlinesOf(disc, dpr, map, scene.data->borders, [](int) { return true; });
    outlines->coast = OutlinesOf(disc, dpr, map, scene.data->coast, [](int level) { return level != kLakeLevel; });
    return outlines;
}

size_t MapOutlines::Points() const {
    size_t n = 0;
    for (const auto* lines : {&lakes, &borders, &coast})
        for (const QPolygonF& line : *lines) n += static_cast<size_t>(line.size());
    return n;
}

QSize MapBasePixels(const MapScene& scene) {
    const double dpr = scene.devicePixelRatio > 0 ? scene.devicePixelRatio : 1.0;
    return {std::max(1, static_cast<int>(std::ceil(scene.logicalSize.width() * dpr))),
            std::max(1, static_cast<int>(std::ceil(scene.logicalSize.height() * dpr)))};
}

QImage RenderMapBase(const MapScene& scene, QImage into, const MapOutlines* outlines) {
    const double dpr = scene.devicePixelRatio > 0 ? scene.devicePixelRatio : 1.0;
    const QSize pixels = MapBasePixels(scene);
    QImage image = into.size() == pixels && into.format() == QImage::Format_RGB32 && !into.isNull()
                       ? std::move(into)
                       : QImage(pixels, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kBackground);
    const QRectF disc = MapDiscRect(scene.logicalSize, scene.scale);
    const AzimuthalEquidistant map(scene.centre);
    const double scale = scene.scale > 0 ? scene.scale : 1.0;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kSea);
    p.drawEllipse(disc);
    QPainterPath discPath;
    discPath.addEllipse(disc);
    if (scene.subsolar) {
        p.end();
        DrawNight(image, disc, dpr, map, *scene.subsolar);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
    }
    p.setClipPath(discPath);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGraticule, 0.8 * scale));
    DrawGraticule(p, disc, map);
    if (scene.data) {
        std::shared_ptr<const MapOutlines> projected;
        if (!outlines || !outlines->Fit(scene)) {
            projected = ProjectOutlines(scene);
            outlines = projected.get();
        }
        p.setPen(QPen(kLake, 0.8 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        DrawPolylines(p, outlines->lakes);
        p.setPen(QPen(kBorder, 0.8 * scale, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
        DrawPolylines(p, outlines->borders);
        p.setPen(QPen(kCoast, 1.2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        DrawPolylines(p, outlines->coast);
    }
    if (scene.subsolar) {
        p.setPen(QPen(kGreyLine, 1.8 * scale));
        DrawLines(p, disc, ProjectLine(map, Terminator(*scene.subsolar, 360)));
    }
    if (scene.fieldLetters) DrawFieldLetters(p, disc, map, scale);
    if (scene.sublunar) DrawMoonMark(p, DiscToWidget(disc, map.Project(*scene.sublunar)), scale);
    if (scene.subsolar) DrawSunMark(p, DiscToWidget(disc, map.Project(*scene.subsolar)), scale);
    p.setClipping(false);
    DrawRim(p, disc, scale);
    DrawMarks(p, disc, map, scene.marks, scale);
    return image;
}

}  // namespace zrk
