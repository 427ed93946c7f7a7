// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the map data from GSHHG's binned netCDF files (MapData.h). Only the
// reader program zrk-map-data and the tests link it: the window's process
// gets the data from that program, so netCDF, HDF5 and what they bring
// (curl, GnuTLS, Kerberos, libxml2) never load into it.
#pragma once

#include <string>

#include "map/MapData.h"

namespace zrk {

// Reads every segment of the binned file whose level is in [minLevel,
// maxLevel]. A file that is missing, not netCDF, lacks a variable or whose
// indices point outside its arrays gives no lines and an error.
MapLines ReadBinnedFile(const std::string& path, int minLevel, int maxLevel);

// Reads the low-resolution shorelines and borders from the folder.
MapData LoadMapData(const std::string& folder);

}  // namespace zrk
