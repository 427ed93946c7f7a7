// SPDX-License-Identifier: GPL-3.0-or-later
// The elevation of the selected slot's antenna beside its azimuth: a
// quarter dial from 0 (the horizon, right) to 90 degrees (up) with a needle
// at the elevation slot's heading and the elevation in degrees above it.
// Shown only while the selected slot has an elevation partner.
#pragma once

#include <optional>

#include <QWidget>

namespace zrk {

class ElevationDial : public QWidget {
    Q_OBJECT
public:
    explicit ElevationDial(QWidget* parent = nullptr);

    // The elevation in degrees (0 to 90 shown, beyond that at the ends);
    // none: no reading. Repaints only on a change.
    void SetElevation(std::optional<int> degrees);
    std::optional<int> Elevation() const { return degrees_; }
    // The text above the dial ("35°", "-" without a reading).
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> degrees_;
};

}  // namespace zrk
