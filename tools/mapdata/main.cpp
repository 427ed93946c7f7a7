// SPDX-License-Identifier: GPL-3.0-or-later
// zrk-map-data FOLDER: reads the map's coastlines and borders from the GSHHG
// files in FOLDER and writes them to standard output as EncodeMapData gives
// them. The map window runs it, so that netCDF and HDF5 load into this short
// process and never into the program's. A folder without the files is told
// inside the data (its error), as the window shows it; exit status 2 without
// a folder, 1 when the output could not be written.
#include <cstdio>
#include <string>

#include "map/MapData.h"
#include "map/MapFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: zrk-map-data FOLDER\n");
        return 2;
    }
    const std::string bytes = zrk::EncodeMapData(zrk::LoadMapData(argv[1]));
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
