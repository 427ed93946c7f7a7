// SPDX-License-Identifier: GPL-3.0-or-later
// The settings save on any file: Save succeeds, and what it wrote loads
// back as the settings that were saved.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "FuzzSupport.h"
#include "config/Settings.h"

namespace {

using zrk::LinkSettings;
using zrk::RotorSlot;
using zrk::RotorTable;
using zrk::fuzz::Require;

// A folder for the saved file, in memory where the machine has /dev/shm.
class ScratchFolder {
public:
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_ can
    // be taken from pattern only after the call.
    ScratchFolder() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/zrk-fuzz-XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path_ = pattern;
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the process.
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The settings that Save writes and the load reads, group by group.
auto General(const RotorTable& t) {
    return std::tie(t.UsePCIO, t.UseCOM, t.pcioPort, t.comPort, t.MaskXORInput, t.MaskXOROutput, t.Locator,
                    t.InputPort, t.OutputPort, t.InitPort, t.Init, t.InitBytes, t.UseLibrary, t.ShowAzi, t.ShowMyLoc,
                    t.Again, t.Sound, t.AutoRotate, t.AcceptRemote, t.portAccess, t.NetworkElevationRotor);
}
auto Links(const LinkSettings& l) {
    return std::tie(l.NetworkControl, l.NetworkAddress, l.NetworkPort, l.UdpControl, l.UdpControlAddress,
                    l.UdpControlPort, l.UdpControlRotor, l.N1mmRotor, l.N1mmRotorAddress, l.N1mmRotorPort,
                    l.N1mmStatusTarget);
}
auto SlotKeys(const RotorSlot& s) {
    return std::tie(s.Name, s.Enabled, s.BitSelect, s.Bitcw, s.Bitccw, s.BitReleaseBreak);
}
auto EnabledSlotKeys(const RotorSlot& s) {
    return std::tie(s.CenterSouth, s.RotationRange, s.Smooth, s.MaxTurnTime, s.MinimumDelta, s.BreakTime,
                    s.ReverseControl, s.CenterInput, s.MinInput, s.MaxInput, s.ParkAzimuth, s.Drive, s.HamlibModel,
                    s.HamlibDevice, s.HamlibSpeed, s.HamlibConf, s.Calibration);
}

// What differs first, or nullptr.
const char* FirstDifference(const RotorTable& a, const LinkSettings& aLinks, const RotorTable& b,
                            const LinkSettings& bLinks) {
    if (General(a) != General(b) || Links(aLinks) != Links(bLinks)) return "a General or User setting";
    for (int n = 1; n <= zrk::kSlotCount; ++n) {
        if (SlotKeys(a.Slot(n)) != SlotKeys(b.Slot(n))) return "a slot's name or bit keys";
        if (a.Slot(n).Enabled && EnabledSlotKeys(a.Slot(n)) != EnabledSlotKeys(b.Slot(n)))
            return "an enabled slot's settings";
    }
    return nullptr;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Require(f != nullptr, "open the scratch file");
    Require(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write the scratch file");
    // Buffered bytes may reach the file only at the close, so a full disk can show up here and not
    // at the write.
    Require(std::fclose(f) == 0, "close the scratch file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder folder;
    const std::string_view text = zrk::fuzz::AsText(data, size);
    const std::string path = folder.File("zerodida.Ini");
    WriteFile(path, text);
    RotorTable loaded;
    LinkSettings loadedLinks;
    zrk::LoadSettings(loaded, loadedLinks, path);

    Require(zrk::SaveSettings(loaded, loadedLinks, path).ok, "the save succeeds");
    RotorTable reloaded;
    LinkSettings reloadedLinks;
    zrk::LoadSettings(reloaded, reloadedLinks, path);
    if (const char* what = FirstDifference(loaded, loadedLinks, reloaded, reloadedLinks)) {
        std::fprintf(stderr, "differs after save and load: %s\n", what);
        Require(false, "what Save writes loads back the same");
    }
    return 0;
}
