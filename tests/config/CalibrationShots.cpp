// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the calibration assistant at each step to the folder
// given as the argument, as an operator goes through it on a simulated
// rotator whose pot has its stops at readings 8 and 247 and a bow of 5 %:
// calibrate-1-stops.png (before), calibrate-2-stops-found.png,
// calibrate-3-bearings.png, calibrate-4-curve.png, and calibrate-plot.png
// (the picture alone). For looking at by eye (not a test):
//   Xvfb :55 -screen 0 1280x1024x24 & DISPLAY=:55 openbox &
//   QT_QPA_PLATFORM=xcb DISPLAY=:55 build/bin/calibration_shots /tmp
#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include "config/CalibrationDialog.h"
#include "support/CalibrationOperator.h"

namespace {

bool Grab(QWidget& w, const QString& path) {
    if (!w.isVisible()) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return false;
    }
    QTest::qWait(200);
    return w.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: calibration_shots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    zrk::test::CalibrationBench bench;
    bench.Slot().Name = "Yagi";
    bench.Rotor().speedDegPerSec = 2.0;
    bench.Slot().MaxTurnTime = 2000;
    const std::string file = "/nonexistent/zerodida.Ini";
    zrk::TCalibrationDialog dialog(bench.table, 1, file, zrk::test::FixedSkyServices(bench.table));
    zrk::test::CalibrationOperator user(bench, dialog);
    dialog.Refresh();
    bool ok = Grab(dialog, folder + "/calibrate-1-stops.png");
    ok = user.FindStops() && ok;
    dialog.Refresh();
    ok = Grab(dialog, folder + "/calibrate-2-stops-found.png") && ok;

    dialog.NextClick();
    const zrk::SkySighting sun = *zrk::test::FixedSkyServices(bench.table).sky(false);
    user.AimAt(60);
    user.Here("60");
    user.AimAt(165);
    user.Here("JN35AA");
    user.AimAt(sun.azimuthDeg);
    user.HereAtBody(false);
    user.HereAtBody(true);  // below the horizon: refused, and the status says so
    dialog.Refresh();
    ok = Grab(dialog, folder + "/calibrate-3-bearings.png") && ok;
    dialog.NextClick();
    ok = Grab(dialog, folder + "/calibrate-4-curve.png") && ok;
    ok = dialog.Picture().save(folder + "/calibrate-plot.png") && ok;
    std::printf("dialog %dx%d, device pixel ratio %.2f\n", dialog.width(), dialog.height(), dialog.devicePixelRatioF());
    return ok ? 0 : 1;
}
