// SPDX-License-Identifier: GPL-3.0-or-later
// The coastlines and country borders of the great-circle map, read from the
// GSHHG data set in the binned netCDF form of the Generic Mapping Tools (the
// Debian package gmt-gshhg-low installs it in /usr/share/gmt-gshhg).
//
// A binned file cuts the world into square bins; each bin holds segments,
// each segment a run of points given relative to the bin's south-west corner
// in 1/65535 of the bin's side. In a shoreline file a segment's packed word
// holds its number of points (bits 9 and up) and its level (bits 6 to 8); a
// border file has the two as arrays of their own. Levels: for shorelines 1 land,
// 2 lake, 3 island in a lake, 4 pond in such an island, 5 and 6 the two
// Antarctic lines (ice front, grounding line); for borders 1 national,
// 2 internal, 3 maritime.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/MapProjection.h"

namespace zrk {

struct MapLine {
    int level = 0;
    std::vector<GeoPoint> points;
};

struct MapLines {
    std::vector<MapLine> lines;
    std::string error;  // empty when the file was read; else why not, for the operator
};

// The map as the window draws it.
struct MapData {
    std::vector<MapLine> coast;    // shorelines of land (levels 1, 5, 6) and large lakes (2)
    std::vector<MapLine> borders;  // national borders
    std::string error;             // what is missing, for the operator; empty when all was read
};

// The folder the packaged data set is installed in.
inline constexpr const char* kMapDataFolder = "/usr/share/gmt-gshhg";
// The Debian package that brings it.
inline constexpr const char* kMapDataPackage = "gmt-gshhg-low";

// The map data as bytes, as the reader zrk-map-data writes them (MapFile.h:
// netCDF and HDF5 then never load into the window's process), and back.
// Decoding takes only a whole, well-formed text of EncodeMapData; anything
// else, a text cut short among it, gives none.
std::string EncodeMapData(const MapData& data);
std::optional<MapData> DecodeMapData(std::string_view bytes);

}  // namespace zrk
