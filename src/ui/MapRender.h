// SPDX-License-Identifier: GPL-3.0-or-later
// The still part of the great-circle map, drawn into an image: sea, night
// side and grey line, graticule, coastlines and borders, the Maidenhead field
// letters, the rim with its bearings. It changes only with the window's size,
// the own locator, the minute and the field-letter switch, and is drawn on a
// worker thread; the window paints the beams and paths over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include "locator/MapData.h"
#include "locator/MapProjection.h"

namespace zrk {

struct MapScene {
    QSize logicalSize;  // the widget's size
    double devicePixelRatio = 1.0;
    GeoPoint centre;
    std::shared_ptr<const MapData> data;  // none: graticule only
    std::optional<GeoPoint> subsolar;     // none: no night side
    bool fieldLetters = false;
    double scale = 1.0;  // text and line widths: the screen's logical density / 96 dpi

    friend bool operator==(const MapScene& a, const MapScene& b) {
        auto same = [](std::optional<GeoPoint> x, std::optional<GeoPoint> y) {
            return x.has_value() == y.has_value() &&
                   (!x || (x->latitudeDeg == y->latitudeDeg && x->longitudeDeg == y->longitudeDeg));
        };
        return a.logicalSize == b.logicalSize && a.devicePixelRatio == b.devicePixelRatio &&
               a.centre.latitudeDeg == b.centre.latitudeDeg && a.centre.longitudeDeg == b.centre.longitudeDeg &&
               a.data == b.data && same(a.subsolar, b.subsolar) && a.fieldLetters == b.fieldLetters &&
               a.scale == b.scale;
    }
};

// The disc of the map in a widget of that size, logical pixels, with room
// around it for the rim's bearings.
QRectF MapDiscRect(QSizeF widgetSize, double scale = 1.0);
// A point of the unit disc in the widget, and back.
QPointF DiscToWidget(const QRectF& disc, PlanePoint q);
PlanePoint WidgetToDisc(const QRectF& disc, QPointF p);

// The image for the scene, device pixels, with the scene's pixel ratio.
QImage RenderMapBase(const MapScene& scene);

}  // namespace zrk
