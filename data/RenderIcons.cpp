// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes the program's globe (the picture of the About box and
// the window icon) as PNG files, one per size, for the icon theme.
// Usage: RenderIcons FOLDER SIZE...  writes FOLDER/<SIZE>.png
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QString>

#include "ui/Pictures.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "Usage: RenderIcons FOLDER SIZE...\n");
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "RenderIcons: cannot make %s\n", qPrintable(folder.path()));
        return 1;
    }
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "RenderIcons: not a size: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        const QString file = folder.filePath(QStringLiteral("%1.png").arg(size));
        if (!zrk::GlobePicture(size).toImage().save(file, "PNG")) {
            std::fprintf(stderr, "RenderIcons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
