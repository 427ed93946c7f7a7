// SPDX-License-Identifier: GPL-3.0-or-later
#include "map/MapFile.h"

#include <hdf5.h>
#include <netcdf.h>

#include <malloc.h>

#include <cstdint>
#include <optional>

namespace zrk {
namespace {

// An open netCDF file, closed when it goes.
class NcFile {
public:
    explicit NcFile(const std::string& path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
    ~NcFile() {
        if (status_ == NC_NOERR) nc_close(id_);
    }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    int Status() const { return status_; }

    // The whole one-dimensional variable, converted to T by netCDF; none
    // when it is missing or cannot be read.
    template <typename T>
    std::optional<std::vector<T>> Read(const char* name) {
        int var = 0;
        int dims = 0;
        if (nc_inq_varid(id_, name, &var) != NC_NOERR || nc_inq_varndims(id_, var, &dims) != NC_NOERR || dims != 1)
            return std::nullopt;
        int dim = 0;
        size_t length = 0;
        if (nc_inq_vardimid(id_, var, &dim) != NC_NOERR || nc_inq_dimlen(id_, dim, &length) != NC_NOERR)
            return std::nullopt;
        std::vector<T> values(length);
        if (length > 0 && Get(var, values.data()) != NC_NOERR) return std::nullopt;
        return values;
    }

private:
    int Get(int var, int* out) { return nc_get_var_int(id_, var, out); }
    int Get(int var, short* out) { return nc_get_var_short(id_, var, out); }

    int id_ = -1;
    int status_ = NC_NOERR;
};

}  // namespace

MapLines ReadBinnedFile(const std::string& path, int minLevel, int maxLevel) {
    // netCDF asks HDF5 for attributes that the data set does not have; HDF5
    // would print each miss on stderr from any thread but the first.
    thread_local const bool quiet = H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) >= 0;
    (void)quiet;
    MapLines result;
    NcFile file(path);
    if (file.Status() != NC_NOERR) {
        result.error = path + ": " + nc_strerror(file.Status());
        return result;
    }
    const auto binMinutes = file.Read<int>("Bin_size_in_minutes");
    const auto binsPerRow = file.Read<int>("N_bins_in_360_longitude_range");
    const auto firstSegment = file.Read<int>("Id_of_first_segment_in_a_bin");
    const auto segmentCount = file.Read<short>("N_segments_in_a_bin");
    const auto firstPoint = file.Read<int>("Id_of_first_point_in_a_segment");
    const auto dx = file.Read<short>("Relative_longitude_from_SW_corner_of_bin");
    const auto dy = file.Read<short>("Relative_latitude_from_SW_corner_of_bin");
    // Shorelines pack count and level into one word; borders keep them apart.
    std::vector<int64_t> pointCount;
    std::vector<int> levels;
    if (const auto info = file.Read<int>("Embedded_npts_levels_exit_entry_for_a_segment")) {
        for (const int word : *info) {
            const auto w = static_cast<uint32_t>(word);
            pointCount.push_back(w >> 9);
            levels.push_back(static_cast<int>((w >> 6) & 7u));
        }
    } else if (const auto counts = file.Read<short>("N_points_for_a_segment"),
               levelWords = file.Read<short>("Hierarchial_level_of_a_segment");
               counts && levelWords && counts->size() == levelWords->size()) {
        for (const short n : *counts) pointCount.push_back(static_cast<uint16_t>(n));
        for (const short level : *levelWords) levels.push_back(level);
    }
    if (!binMinutes || !binsPerRow || !firstSegment || !segmentCount || !firstPoint || !dx || !dy ||
        binMinutes->size() != 1 || binsPerRow->size() != 1 || (*binMinutes)[0] <= 0 || (*binsPerRow)[0] <= 0 ||
        firstSegment->size() != segmentCount->size() || pointCount.size() != firstPoint->size() ||
        dx->size() != dy->size()) {
        result.error = path + ": not a binned shoreline or border file";
        return result;
    }
    const double binDeg = (*binMinutes)[0] / 60.0;
    const int64_t perRow = (*binsPerRow)[0];
    const auto segments = static_cast<int64_t>(pointCount.size());
    const auto points = static_cast<int64_t>(dx->size());
    for (size_t bin = 0; bin < firstSegment->size(); ++bin) {
        // Bins run west to east from longitude 0, rows north to south.
        const auto b = static_cast<int64_t>(bin);
        const double west = static_cast<double>(b % perRow) * binDeg;
        const double south = 90.0 - static_cast<double>(b / perRow + 1) * binDeg;
        const int64_t s0 = (*firstSegment)[bin];
        const int64_t sn = (*segmentCount)[bin];
        if (s0 < 0 || sn < 0 || s0 + sn > segments) {
            result.lines.clear();
            result.error = path + ": a bin's segments lie outside the file";
            return result;
        }
        for (int64_t s = s0; s < s0 + sn; ++s) {
            const int64_t n = pointCount[static_cast<size_t>(s)];
            const int level = levels[static_cast<size_t>(s)];
            const int64_t p0 = (*firstPoint)[static_cast<size_t>(s)];
            if (p0 < 0 || p0 + n > points) {
                result.lines.clear();
                result.error = path + ": a segment's points lie outside the file";
                return result;
            }
            if (level < minLevel || level > maxLevel || n < 2) continue;
            MapLine line;
            line.level = level;
            line.points.reserve(static_cast<size_t>(n));
            for (int64_t p = p0; p < p0 + n; ++p) {
                const auto i = static_cast<size_t>(p);
                const double lon = west + static_cast<uint16_t>((*dx)[i]) / 65535.0 * binDeg;
                const double lat = south + static_cast<uint16_t>((*dy)[i]) / 65535.0 * binDeg;
                line.points.push_back({lat, lon > 180.0 ? lon - 360.0 : lon});
            }
            result.lines.push_back(std::move(line));
        }
    }
    return result;
}

MapData LoadMapData(const std::string& folder) {
    MapData data;
    MapLines coast = ReadBinnedFile(folder + "/binned_GSHHS_l.nc", 1, 6);
    MapLines borders = ReadBinnedFile(folder + "/binned_border_l.nc", 1, 1);
    // Small lakes and the islands and ponds in them would only clutter.
    for (MapLine& line : coast.lines)
        if (line.level != 3 && line.level != 4) data.coast.push_back(std::move(line));
    data.borders = std::move(borders.lines);
    data.error = !coast.error.empty() ? coast.error : borders.error;
    H5garbage_collect();
    malloc_trim(0);
    return data;
}

}  // namespace zrk
