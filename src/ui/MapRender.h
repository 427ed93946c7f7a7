// SPDX-License-Identifier: GPL-3.0-or-later
// The still part of the great-circle map, drawn into an image: sea, night
// side and grey line, the points under the sun and the moon, graticule,
// coastlines and borders, the Maidenhead field letters, the presets' marks,
// the rim with its bearings. It changes only with the window's size, the own
// locator, the minute, the presets and the field-letter switch, and is drawn
// on a worker thread; the window paints the beams and paths over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>

#include "map/MapData.h"
#include "map/MapProjection.h"

class QPainter;

namespace zrk {

// A preset on the map: a mark at the place of a locator or a call found in
// the library, or, for a bearing, a tick on the rim. A station reached the
// long way has both: an open mark at its place and the tick at the long
// path's bearing, where the rotor turns to.
struct MapMark {
    std::string name;
    std::optional<GeoPoint> place;  // none: a bearing only
    double bearingDeg = 0;          // the bearing's, or the long path's
    bool longPath = false;          // a station by the long path: the tick at bearingDeg as well
    // Where the name belongs: at the place, or at the tick on the rim.
    bool NamedAtRim() const { return !place || longPath; }
    friend bool operator==(const MapMark& a, const MapMark& b) {
        return a.name == b.name && a.place.has_value() == b.place.has_value() &&
               (!a.place || (a.place->latitudeDeg == b.place->latitudeDeg &&
                             a.place->longitudeDeg == b.place->longitudeDeg)) &&
               a.bearingDeg == b.bearingDeg && a.longPath == b.longPath;
    }
};

struct MapScene {
    QSize logicalSize;  // the widget's size
    double devicePixelRatio = 1.0;
    GeoPoint centre;
    std::shared_ptr<const MapData> data;  // none: graticule only
    std::optional<GeoPoint> subsolar;     // none: no night side, no sun
    std::optional<GeoPoint> sublunar;     // none: no moon
    std::vector<MapMark> marks;
    bool fieldLetters = false;
    double scale = 1.0;  // text and line widths: the screen's logical density / 96 dpi

    friend bool operator==(const MapScene& a, const MapScene& b) {
        auto same = [](std::optional<GeoPoint> x, std::optional<GeoPoint> y) {
            return x.has_value() == y.has_value() &&
                   (!x || (x->latitudeDeg == y->latitudeDeg && x->longitudeDeg == y->longitudeDeg));
        };
        return a.logicalSize == b.logicalSize && a.devicePixelRatio == b.devicePixelRatio &&
               a.centre.latitudeDeg == b.centre.latitudeDeg && a.centre.longitudeDeg == b.centre.longitudeDeg &&
               a.data == b.data && same(a.subsolar, b.subsolar) && same(a.sublunar, b.sublunar) &&
               a.marks == b.marks && a.fieldLetters == b.fieldLetters && a.scale == b.scale;
    }
};

// The disc of the map in a widget of that size, logical pixels, with room
// around it for the rim's bearings.
QRectF MapDiscRect(QSizeF widgetSize, double scale = 1.0);
// A point of the unit disc in the widget, and back.
QPointF DiscToWidget(const QRectF& disc, PlanePoint q);
PlanePoint WidgetToDisc(const QRectF& disc, QPointF p);

// Where a preset's mark stands in the widget: the place projected, or the
// rim at the bearing.
QPointF MarkPoint(const QRectF& disc, const AzimuthalEquidistant& map, const MapMark& mark);
// The rim's point at the mark's bearing (its tick).
QPointF RimPoint(const QRectF& disc, double bearingDeg);

// How far a preset's tick on the rim reaches in and out of it, and the
// half side of a place's diamond, both times the scale.
inline constexpr double kTickInside = 9;
inline constexpr double kTickOutside = 4;
inline constexpr double kDiamond = 4.5;

// The rim's bearings as written round it: each text and its box.
struct RimText {
    QString text;
    QRectF box;
};
std::vector<RimText> RimTexts(const QRectF& disc, double scale);
// The font of the rim's bearings.
QFont RimFont(const QRectF& disc, double scale);

// The marks' symbols, for the picture and the legend.
void DrawSunMark(QPainter& p, QPointF at, double scale);
void DrawMoonMark(QPainter& p, QPointF at, double scale);
// A place's diamond; open for a station reached the long way.
void DrawPlaceMark(QPainter& p, QPointF at, double scale, bool open = false);

// The colours of the marks, for telling them apart in the picture.
QColor SunMarkColour();
QColor MoonMarkColour();
QColor PresetMarkColour();
QColor GreyLineColour();

// The coastlines, lakes and borders of a scene projected into the widget
// (logical pixels) and simplified for its scale: what a new minute draws
// again unchanged, kept so that it is not projected again.
struct MapOutlines {
    QSize logicalSize;
    double devicePixelRatio = 1.0;
    double scale = 1.0;
    GeoPoint centre;
    std::shared_ptr<const MapData> data;
    std::vector<QPolygonF> lakes;
    std::vector<QPolygonF> borders;
    std::vector<QPolygonF> coast;
    // Made for a scene of that size, place and data.
    bool Fit(const MapScene& scene) const;
    size_t Points() const;
};
std::shared_ptr<const MapOutlines> ProjectOutlines(const MapScene& scene);

// The size of the scene's image in device pixels.
QSize MapBasePixels(const MapScene& scene);
// The image for the scene, device pixels, with the scene's pixel ratio;
// drawn over `into` when that is an image of that size and not shared, so
// that a new minute needs no second picture; with the outlines when they
// fit the scene, else projecting them.
QImage RenderMapBase(const MapScene& scene, QImage into = {}, const MapOutlines* outlines = nullptr);

}  // namespace zrk
