// SPDX-License-Identifier: GPL-3.0-or-later
// The still picture of the great-circle map at 1000 x 1000, as the open map
// draws it once a minute: the median time of a whole picture and of a
// picture for the next minute (the same size and place), the map data's
// size in memory; then the open map's repaint when one beam moves by a
// degree while a second one turns (the median of a turn through 360
// degrees), as each control tick asks it of a turning rotor. With a file
// name as the argument the picture itself is written there.
// ZRK_BEAM_STEPS=N in the environment takes N steps instead of 360 (for a
// profiler's run).
//   map_render_benchmark [FILE.png] [--size N] [--dpr R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "locator/Locator.h"
#include "map/MapData.h"
#include "ui/MapRender.h"
#include "ui/MapWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// 21 December 2024, 12:00 UTC.
constexpr int64_t kNoonAtSolstice = 1734782400;

template <typename F>
double MedianMs(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string file;
    int side = 1000;
    double dpr = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) side = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--dpr") == 0 && i + 1 < argc) dpr = std::atof(argv[++i]);
        else file = argv[i];
    }
    const auto read = Clock::now();
    const std::shared_ptr<const zrk::MapData> data = zrk::ReadMapData(QString::fromLatin1(zrk::kMapDataFolder)).result();
    const double readMs = std::chrono::duration<double, std::milli>(Clock::now() - read).count();
    size_t points = 0;
    for (const auto* lines : {&data->coast, &data->borders})
        for (const zrk::MapLine& line : *lines) points += line.points.size();
    std::printf("map data: %zu coast lines, %zu border lines, %zu points (%.1f MB), read in %.0f ms%s%s\n",
                data->coast.size(), data->borders.size(), points,
                double(points * sizeof(zrk::GeoPoint)) / (1024.0 * 1024.0), readMs, data->error.empty() ? "" : ": ",
                data->error.c_str());

    zrk::MapScene scene;
    scene.logicalSize = QSize(side, side);
    scene.devicePixelRatio = dpr;
    scene.centre = zrk::LocatorCentre("JO11SL");
    scene.data = data;
    scene.subsolar = zrk::SubsolarPoint(kNoonAtSolstice);
    scene.sublunar = zrk::SublunarPoint(kNoonAtSolstice);
    scene.marks = {{"Vienna", zrk::LocatorCentre("JN88EF"), 0}, {"West", std::nullopt, 270}};
    QImage image;
    const double whole = MedianMs(5, [&](int i) {
        // A new place each time: nothing from the last picture can be kept.
        scene.centre = zrk::LocatorCentre(i % 2 ? "JO11SL" : "FN20XR");
        image = zrk::RenderMapBase(scene);
    });
    scene.centre = zrk::LocatorCentre("JO11SL");
    // The next minute as the open map draws it: over the last picture, with
    // the outlines it kept, the sun and the moon found anew.
    const std::shared_ptr<const zrk::MapOutlines> outlines = zrk::ProjectOutlines(scene);
    image = zrk::RenderMapBase(scene, QImage(), outlines.get());
    const double minute = MedianMs(5, [&](int i) {
        scene.subsolar = zrk::SubsolarPoint(kNoonAtSolstice + 60 * (i + 1));
        scene.sublunar = zrk::SublunarPoint(kNoonAtSolstice + 60 * (i + 1));
        image = zrk::RenderMapBase(scene, std::move(image), outlines.get());
    });
    std::printf("outlines kept: %zu points (%.1f MB)\n", outlines->Points(),
                double(outlines->Points() * sizeof(QPointF)) / (1024.0 * 1024.0));
    scene.data = nullptr;
    const double bare = MedianMs(5, [&](int) { image = zrk::RenderMapBase(scene); });
    scene.subsolar.reset();
    const double noNight = MedianMs(5, [&](int) { image = zrk::RenderMapBase(scene); });
    scene.data = data;
    scene.subsolar = zrk::SubsolarPoint(kNoonAtSolstice);
    image = zrk::RenderMapBase(scene);
    std::printf("picture %d x %d at %.2f: whole %.1f ms, next minute %.1f ms, without coastlines %.1f ms, "
                "without them and the night %.1f ms (median of 5)\n",
                side, side, dpr, whole, minute, bare, noNight);

    zrk::MapView view;
    view.resize(side, side);
    view.SetCentre("JO11SL");
    view.SetData(data);
    view.SetTime(kNoonAtSolstice);
    view.SetMarks(scene.marks);
    view.show();
    QCoreApplication::processEvents();
    view.FinishBase();
    QCoreApplication::processEvents();
    zrk::MapBeams beams{};
    beams[0] = {true, 0, 1000, true};
    beams[1] = {true, 200, 20, false};
    const double step = MedianMs(std::getenv("ZRK_BEAM_STEPS") ? std::atoi(std::getenv("ZRK_BEAM_STEPS")) : 360, [&](int i) {
        beams[0].heading = static_cast<int16_t>(i);
        beams[1].heading = static_cast<int16_t>((200 + i / 2) % 360);
        view.SetBeams(beams);
        QCoreApplication::processEvents();
    });
    std::printf("a beam a degree on: %.3f ms (median of 360)\n", step);
    if (!file.empty() && !image.save(QString::fromLocal8Bit(file.c_str()))) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}
