// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "locator/TempDirectory.h"
#include "map/MapData.h"
#include "map/MapFile.h"
#include "map/MapProjection.h"

namespace zrk {
namespace {

// A binned file as the data set lays it out, small enough to check by hand.
struct BinnedFixture {
    int binMinutes = 1200;  // 20-degree bins
    int binsPerRow = 18;
    std::vector<int> firstSegment;
    std::vector<short> segmentCount;
    std::vector<int> firstPoint;
    // Shoreline form: one packed word per segment; border form: two arrays.
    bool packed = true;
    std::vector<int> packedInfo;
    std::vector<short> pointCount;
    std::vector<short> levels;
    std::vector<short> dx;
    std::vector<short> dy;
};

void Check(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

template <typename T>
void Variable(int nc, const char* name, nc_type type, const std::vector<T>& values) {
    int dim = 0;
    int var = 0;
    Check(nc_def_dim(nc, (std::string("Dimension_of_") + name).c_str(), values.size(), &dim));
    Check(nc_def_var(nc, name, type, 1, &dim, &var));
    Check(nc_enddef(nc));
    if constexpr (std::is_same_v<T, int>) Check(nc_put_var_int(nc, var, values.data()));
    else Check(nc_put_var_short(nc, var, values.data()));
    Check(nc_redef(nc));
}

std::string Write(const test::TempDirectory& dir, const BinnedFixture& f) {
    const std::string path = dir.File("binned.nc");
    int nc = 0;
    EXPECT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &nc), NC_NOERR);
    Variable(nc, "Bin_size_in_minutes", NC_INT, std::vector<int>{f.binMinutes});
    Variable(nc, "N_bins_in_360_longitude_range", NC_INT, std::vector<int>{f.binsPerRow});
    Variable(nc, "Id_of_first_segment_in_a_bin", NC_INT, f.firstSegment);
    Variable(nc, "N_segments_in_a_bin", NC_SHORT, f.segmentCount);
    Variable(nc, "Id_of_first_point_in_a_segment", NC_INT, f.firstPoint);
    if (f.packed) {
        Variable(nc, "Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, f.packedInfo);
    } else {
        Variable(nc, "N_points_for_a_segment", NC_SHORT, f.pointCount);
        Variable(nc, "Hierarchial_level_of_a_segment", NC_SHORT, f.levels);
    }
    Variable(nc, "Relative_longitude_from_SW_corner_of_bin", NC_SHORT, f.dx);
    Variable(nc, "Relative_latitude_from_SW_corner_of_bin", NC_SHORT, f.dy);
    EXPECT_EQ(nc_close(nc), NC_NOERR);
    return path;
}

// The relative coordinate as the file stores it: 0 to 65535 in a short.
short Rel(double fraction) { return static_cast<short>(static_cast<uint16_t>(std::lround(fraction * 65535))); }

// Bin 0 is the north-west one (longitude 0 to 20, latitude 70 to 90); bin
// 18 + 17 the last of the second row (longitude 340 to 360, latitude 50 to
// 70). Two segments in bin 0 (land, lake), one in bin 35 (land).
BinnedFixture ThreeSegments() {
    BinnedFixture f;
    f.firstSegment.assign(36, 0);
    f.segmentCount.assign(36, 0);
    f.segmentCount[0] = 2;
    f.firstSegment[35] = 2;
    f.segmentCount[35] = 1;
    f.firstPoint = {0, 2, 5};
    auto word = [](int n, int level) { return (n << 9) | (level << 6) | (3 << 3) | 1; };
    f.packedInfo = {word(2, 1), word(3, 2), word(2, 1)};
    f.pointCount = {2, 3, 2};
    f.levels = {1, 2, 1};
    f.dx = {Rel(0), Rel(1), Rel(0.5), Rel(0.5), Rel(0.25), Rel(0.9), Rel(0.95)};
    f.dy = {Rel(0), Rel(0.5), Rel(0.5), Rel(1), Rel(0.75), Rel(0.1), Rel(0.2)};
    return f;
}

TEST(ReadBinnedFile, DecodesBinsSegmentsAndLevelsInBothForms) {
    test::TempDirectory dir;
    for (const bool packed : {true, false}) {
        BinnedFixture f = ThreeSegments();
        f.packed = packed;
        const std::string path = Write(dir, f);
        const MapLines all = ReadBinnedFile(path, 1, 6);
        ASSERT_TRUE(all.error.empty()) << all.error;
        ASSERT_EQ(all.lines.size(), 3u);
        EXPECT_EQ(all.lines[0].level, 1);
        EXPECT_EQ(all.lines[1].level, 2);
        ASSERT_EQ(all.lines[0].points.size(), 2u);
        EXPECT_NEAR(all.lines[0].points[0].longitudeDeg, 0.0, 1e-9);
        EXPECT_NEAR(all.lines[0].points[0].latitudeDeg, 70.0, 1e-9);
        EXPECT_NEAR(all.lines[0].points[1].longitudeDeg, 20.0, 1e-9);
        EXPECT_NEAR(all.lines[0].points[1].latitudeDeg, 80.0, 1e-3);
        ASSERT_EQ(all.lines[1].points.size(), 3u);
        EXPECT_NEAR(all.lines[1].points[2].longitudeDeg, 5.0, 1e-3);
        EXPECT_NEAR(all.lines[1].points[2].latitudeDeg, 85.0, 1e-3);
        // East of 180 degrees the longitude is counted westwards.
        ASSERT_EQ(all.lines[2].points.size(), 2u);
        EXPECT_NEAR(all.lines[2].points[0].longitudeDeg, -2.0, 1e-3);
        EXPECT_NEAR(all.lines[2].points[0].latitudeDeg, 52.0, 1e-3);

        const MapLines land = ReadBinnedFile(path, 1, 1);
        EXPECT_EQ(land.lines.size(), 2u) << "the lake left out";
    }
}

TEST(ReadBinnedFile, RefusesFilesItCannotTrust) {
    test::TempDirectory dir;
    EXPECT_FALSE(ReadBinnedFile(dir.File("missing.nc"), 1, 6).error.empty());
    const std::string text = dir.Write("text.nc", "not netCDF at all\n");
    const MapLines notNetcdf = ReadBinnedFile(text, 1, 6);
    EXPECT_NE(notNetcdf.error.find("text.nc"), std::string::npos) << notNetcdf.error;
    EXPECT_TRUE(notNetcdf.lines.empty());

    BinnedFixture pastThePoints = ThreeSegments();
    pastThePoints.firstPoint[2] = 6;  // two points from the last one
    const MapLines a = ReadBinnedFile(Write(dir, pastThePoints), 1, 6);
    EXPECT_FALSE(a.error.empty());
    EXPECT_TRUE(a.lines.empty());

    BinnedFixture pastTheSegments = ThreeSegments();
    pastTheSegments.segmentCount[35] = 2;
    EXPECT_FALSE(ReadBinnedFile(Write(dir, pastTheSegments), 1, 6).error.empty());

    BinnedFixture noBins = ThreeSegments();
    noBins.binMinutes = 0;
    EXPECT_FALSE(ReadBinnedFile(Write(dir, noBins), 1, 6).error.empty());
}

// The data set that the program depends on, where the package installs it.
TEST(LoadMapData, FindsThePackagedCoastlinesAndBorders) {
    const MapData data = LoadMapData(kMapDataFolder);
    ASSERT_TRUE(data.error.empty()) << data.error << " (is " << kMapDataPackage << " installed?)";
    EXPECT_GT(data.coast.size(), 1000u);
    EXPECT_GT(data.borders.size(), 100u);
    // Known points of coast: Gibraltar, the Cape of Good Hope, Cape Horn.
    const GeoPoint capes[] = {{36.14, -5.35}, {-34.36, 18.47}, {-55.98, -67.27}};
    for (const GeoPoint& cape : capes) {
        double nearest = 1e9;
        for (const MapLine& line : data.coast)
            for (const GeoPoint& p : line.points) nearest = std::min(nearest, DistanceKm(p, cape));
        EXPECT_LT(nearest, 25.0) << cape.latitudeDeg << " " << cape.longitudeDeg;
    }
    EXPECT_TRUE(LoadMapData("/nonexistent").coast.empty());
    EXPECT_FALSE(LoadMapData("/nonexistent").error.empty());
}

bool SameLines(const std::vector<MapLine>& a, const std::vector<MapLine>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].level != b[i].level || a[i].points.size() != b[i].points.size()) return false;
        for (size_t k = 0; k < a[i].points.size(); ++k)
            if (a[i].points[k].latitudeDeg != b[i].points[k].latitudeDeg ||
                a[i].points[k].longitudeDeg != b[i].points[k].longitudeDeg)
                return false;
    }
    return true;
}

// The bytes a reader in a process of its own hands over give back the very
// data; bytes cut short or spoiled anywhere give none, never a part.
TEST(EncodedMapData, GivesBackTheDataAndNothingFromDamagedBytes) {
    MapData small;
    small.coast = {MapLine{1, {{10.5, 20.25}, {11, -179.999}}}, MapLine{2, {{-89.9, 0}, {0, 0}, {1e-9, 180}}}};
    small.borders = {MapLine{1, {{47.1, 9.5}, {47.2, 9.6}}}};
    small.error = "binned_border_l.nc: No such file or directory";
    for (const MapData& data : {small, LoadMapData(kMapDataFolder), MapData{}}) {
        const std::optional<MapData> back = DecodeMapData(EncodeMapData(data));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(SameLines(back->coast, data.coast));
        EXPECT_TRUE(SameLines(back->borders, data.borders));
        EXPECT_EQ(back->error, data.error);
    }

    const std::string bytes = EncodeMapData(small);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeMapData(std::string_view(bytes).substr(0, cut)).has_value()) << "cut at " << cut;
    EXPECT_FALSE(DecodeMapData(bytes + '\0').has_value());
    std::string otherMagic = bytes;
    otherMagic[0] = 'X';
    EXPECT_FALSE(DecodeMapData(otherMagic).has_value());
    // A line count far past what the bytes can hold is refused before
    // anything is set aside for it.
    std::string hugeCount = bytes;
    const size_t coastCount = std::string_view("ZRK map data 1\n").size() + sizeof(uint64_t) + small.error.size();
    const uint64_t huge = uint64_t{1} << 60;
    std::memcpy(hugeCount.data() + coastCount, &huge, sizeof huge);
    EXPECT_FALSE(DecodeMapData(hugeCount).has_value());
}

}  // namespace
}  // namespace zrk
