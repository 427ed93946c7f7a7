// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the two settings dialogs, as the screen shows them, to
// the folder given as the argument: settings-par.png, settings-pcio.png and
// new-locator.png. Run under a real X server to compare the layout by eye:
//   Xvfb :55 -screen 0 1280x1024x24 -dpi 120 &
//   QT_QPA_PLATFORM=xcb DISPLAY=:55 build/bin/dialog_shots /tmp
#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "config/MyLocatorDialog.h"
#include "config/SettingsDialog.h"
#include "control/RotorControl.h"

namespace {

bool Grab(QWidget& w, const QString& path) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    QTest::qWait(200);
    return w.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_shots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    zrk::RotorTable table;
    table.Slot(1).Name = "Tower";
    table.Init = "1,2,$FF";
    zrk::BuildCalibration(table);

    const zrk::LinkSettings links;
    zrk::TTurndeskSettings settings(table, links, "/nonexistent/zerodida.Ini");
    settings.FormActivate();
    bool ok = Grab(settings, folder + QStringLiteral("/settings-par.png"));
    settings.SetRadioGroup2Index(1);
    settings.RadioGroup2Click();
    ok = Grab(settings, folder + QStringLiteral("/settings-pcio.png")) && ok;
    settings.hide();

    zrk::TBtnBottomDlg3 locator;
    locator.Edit1()->setText(QString::fromStdString(table.Locator));
    ok = Grab(locator, folder + QStringLiteral("/new-locator.png")) && ok;
    // The pictures hold device pixels: the sizes below times the ratio.
    std::printf("settings %dx%d, new locator %dx%d, %d logical dpi, device pixel ratio %.2f\n", settings.width(),
                settings.height(), locator.width(), locator.height(), settings.logicalDpiX(),
                settings.devicePixelRatioF());
    return ok ? 0 : 1;
}
