// SPDX-License-Identifier: GPL-3.0-or-later
#include "map/MapData.h"

#include <cstdint>
#include <cstring>

namespace zrk {

namespace {

constexpr std::string_view kEncodedMapData = "ZRK map data 1\n";

template <typename T>
void Put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

void PutLines(std::string& out, const std::vector<MapLine>& lines) {
    Put<uint64_t>(out, lines.size());
    for (const MapLine& line : lines) {
        Put<int32_t>(out, line.level);
        Put<uint64_t>(out, line.points.size());
        for (const GeoPoint& p : line.points) {
            Put(out, p.latitudeDeg);
            Put(out, p.longitudeDeg);
        }
    }
}

// Reads what Put wrote, and nothing past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    template <typename T>
    bool Get(T& value) {
        if (rest_.size() < sizeof value) return false;
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_.remove_prefix(sizeof value);
        return true;
    }
    bool Get(std::string& text, uint64_t length) {
        if (rest_.size() < length) return false;
        text.assign(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return true;
    }
    bool Lines(std::vector<MapLine>& lines) {
        uint64_t count = 0;
        // Every line takes at least its level and its length.
        if (!Get(count) || count > rest_.size() / (sizeof(int32_t) + sizeof(uint64_t))) return false;
        lines.resize(count);
        for (MapLine& line : lines) {
            int32_t level = 0;
            uint64_t points = 0;
            if (!Get(level) || !Get(points) || points > rest_.size() / (2 * sizeof(double))) return false;
            line.level = level;
            line.points.resize(points);
            for (GeoPoint& p : line.points)
                if (!Get(p.latitudeDeg) || !Get(p.longitudeDeg)) return false;
        }
        return true;
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace

std::string EncodeMapData(const MapData& data) {
    std::string out(kEncodedMapData);
    Put<uint64_t>(out, data.error.size());
    out += data.error;
    PutLines(out, data.coast);
    PutLines(out, data.borders);
    return out;
}

std::optional<MapData> DecodeMapData(std::string_view bytes) {
    if (!bytes.starts_with(kEncodedMapData)) return std::nullopt;
    Reader in(bytes.substr(kEncodedMapData.size()));
    MapData data;
    uint64_t errorLength = 0;
    if (!in.Get(errorLength) || !in.Get(data.error, errorLength) || !in.Lines(data.coast) || !in.Lines(data.borders) ||
        !in.AtEnd())
        return std::nullopt;
    return data;
}

}  // namespace zrk
