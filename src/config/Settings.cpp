#include "config/Settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "control/RotorControl.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/TypedNumber.h"

namespace zrk {
namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kUser = "User";
constexpr size_t kMaxInitBytes = 255;

// The stores keep the low bits of a larger number.
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
uint16_t LowUnsigned16(int64_t v) { return static_cast<uint16_t>(v); }
uint8_t LowUnsigned8(int64_t v) { return static_cast<uint8_t>(v); }
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A bit number from the file as the mask with that one bit set; 8 to 31
// (after taking the low 8 bits, modulo 32) give no bit.
uint8_t MaskOfBit(int64_t bitNumber) {
    const unsigned shift = LowUnsigned8(bitNumber) % 32u;
    return static_cast<uint8_t>(1u << shift);
}

std::string RotorSection(int slot) { return "Rotor" + std::to_string(slot); }

// The first `length` characters; blanks that the cut leaves at the end are
// dropped, as a save and the next load would drop them.
std::string Cut(std::string text, size_t length) {
    if (text.size() > length) {
        text.resize(length);
        text.resize(TrimEnd(text, kSpaceAndTab).size());
    }
    return text;
}

SettingsWriteResult WriteFailure(const std::string& file) { return {false, "Unable to write to " + file}; }

void LoadSlotSettings(const IniFile& ini, RotorSlot& s, const std::string& section) {
    s.CenterSouth = ini.ReadBool(section, "CenterSouth", true);
    s.RotationRange = Low16(ini.ReadInteger(section, "RotationRange", 360));
    s.Smooth = Low16(ini.ReadInteger(section, "Smooth", 0));
    s.MaxTurnTime = Low16(ini.ReadInteger(section, "MaxTurnTime", 700));
    s.MinimumDelta = Low16(ini.ReadInteger(section, "MinimumDelta", 3));
    s.BreakTime = Low16(ini.ReadInteger(section, "BreakTime", 10));
    s.ReverseControl = ini.ReadBool(section, "ReverseControl", false);
    s.CenterInput = Low16(ini.ReadInteger(section, "CenterInput", 127));
    s.MinInput = Low16(ini.ReadInteger(section, "MinInput", 0));
    s.MaxInput = Low16(ini.ReadInteger(section, "MaxInput", 255));
    s.ParkAzimuth = Low16(ini.ReadInteger(section, "ParkAzimuth", -1));
    s.Drive = EqualsNoCase(ini.ReadString(section, "Drive", "card"), "hamlib") ? SlotDrive::Hamlib : SlotDrive::Card;
    s.HamlibModel = Low32(ini.ReadInteger(section, "HamlibModel", 0));
    s.HamlibDevice = ini.ReadString(section, "HamlibDevice", "");
    s.HamlibSpeed = Low32(ini.ReadInteger(section, "HamlibSpeed", 0));
    s.HamlibConf = ini.ReadString(section, "HamlibConf", "");
}

void WriteSlotSettings(IniFile& ini, const RotorSlot& s, const std::string& section) {
    ini.WriteBool(section, "CenterSouth", s.CenterSouth);
    ini.WriteInteger(section, "RotationRange", s.RotationRange);
    ini.WriteInteger(section, "Smooth", s.Smooth);
    ini.WriteInteger(section, "MaxTurnTime", s.MaxTurnTime);
    ini.WriteInteger(section, "MinimumDelta", s.MinimumDelta);
    ini.WriteInteger(section, "BreakTime", s.BreakTime);
    ini.WriteBool(section, "ReverseControl", s.ReverseControl);
    ini.WriteInteger(section, "CenterInput", s.CenterInput);
    ini.WriteInteger(section, "MinInput", s.MinInput);
    ini.WriteInteger(section, "MaxInput", s.MaxInput);
    ini.WriteInteger(section, "ParkAzimuth", s.ParkAzimuth);
    ini.WriteString(section, "Drive", s.Drive == SlotDrive::Hamlib ? "hamlib" : "card");
    ini.WriteInteger(section, "HamlibModel", s.HamlibModel);
    ini.WriteString(section, "HamlibDevice", s.HamlibDevice);
    ini.WriteInteger(section, "HamlibSpeed", s.HamlibSpeed);
    ini.WriteString(section, "HamlibConf", s.HamlibConf);
    for (int reading = 0; reading < kCalibrationSize; ++reading)
        ini.WriteInteger(section, "Input" + std::to_string(reading), s.Calibration[static_cast<size_t>(reading)]);
}

}  // namespace

std::string SettingsFileName(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t size = programPath.size();
    // A dot that starts the name marks a hidden file, not an extension.
    if (size >= nameStart + 5 && programPath[size - 4] == '.')
        return programPath.substr(0, size - 3) + "Ini";
    return programPath + ".Ini";
}

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string UserConfigHome(const char* xdgConfigHome, const char* home) {
    const auto withoutEndSlashes = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    if (IsAbsolute(xdgConfigHome)) return withoutEndSlashes(xdgConfigHome);
    if (IsAbsolute(home)) {
        const std::string base = withoutEndSlashes(home);
        return (base == "/" ? "" : base) + "/.config";
    }
    return {};
}

SettingsPlaceChecks SystemSettingsPlaceChecks() {
    SettingsPlaceChecks checks;
    checks.exists = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    };
    checks.writable = [](const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; };
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home)) {
        // No usable HOME: the home folder of the account.
        if (const passwd* account = ::getpwuid(::getuid())) home = account->pw_dir;
    }
    checks.configHome = UserConfigHome(std::getenv("XDG_CONFIG_HOME"), home);
    return checks;
}

std::string ResolveSettingsFile(const std::string& programPath, const SettingsPlaceChecks& checks) {
    const std::string beside = SettingsFileName(programPath);
    if (checks.exists(beside)) return beside;
    const std::string folder = FolderOf(programPath);
    const bool installedTree = checks.exists(folder + "/" + kInstalledDataFolder);
    if (!installedTree && checks.writable(folder)) return beside;
    if (checks.configHome.empty()) return beside;
    return checks.configHome + "/" + kSettingsFolderName + "/" + NameOf(beside);
}

std::string ResolveSettingsFile(const std::string& programPath) {
    return ResolveSettingsFile(programPath, SystemSettingsPlaceChecks());
}

bool MakeSettingsFolder(const std::string& file) {
    const std::string folder = FolderOf(file);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (folder != "/" && folder != "." && !MakeSettingsFolder(folder)) return false;
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    // Made by someone else in the meantime.
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<uint8_t> ParseInitString(const std::string& init) {
    std::vector<uint8_t> bytes;
    size_t start = 0;
    // The text with one comma appended: every item ends in a comma.
    while (start <= init.size() && bytes.size() < kMaxInitBytes) {
        size_t comma = init.find(',', start);
        if (comma == std::string::npos) comma = init.size();
        const std::optional<int64_t> number = ParseTypedNumber(std::string_view(init).substr(start, comma - start));
        if (number) bytes.push_back(LowUnsigned8(*number));
        start = comma + 1;
    }
    return bytes;
}

void LoadSettings(RotorTable& t, const std::string& file) {
    const IniFile ini = IniFile::Read(file).value_or(IniFile());

    t.UsePCIO = ini.ReadBool(kGeneral, "UsePCIO", false);
    t.UseCOM = ini.ReadBool(kGeneral, "UseCOM", false);
    t.pcioPort = LowUnsigned8(ini.ReadInteger(kGeneral, "pcioPort", 0));
    t.comPort = Low16(ini.ReadInteger(kGeneral, "comPort", 3));
    t.MaskXORInput = ini.ReadBool(kGeneral, "MaskXORInput", false) ? 255 : 0;
    t.MaskXOROutput = ini.ReadBool(kGeneral, "MaskXOROutput", false) ? 255 : 0;
    t.Locator = Cut(ini.ReadString(kUser, "Locator", "JO11SL"), kLocatorLength);
    t.InputPort = LowUnsigned16(ini.ReadInteger(kGeneral, "InputPort", 436));
    t.OutputPort = LowUnsigned16(ini.ReadInteger(kGeneral, "OutputPort", 438));
    t.InitPort = LowUnsigned16(ini.ReadInteger(kGeneral, "InitPort", 439));
    t.Init = ini.ReadString(kGeneral, "Init", "");
    t.UseLibrary = ini.ReadBool(kGeneral, "UseLibrary", false);
    t.ShowAzi = ini.ReadBool(kGeneral, "ShowAzi", false);
    t.ShowMyLoc = ini.ReadBool(kGeneral, "ShowMyLoc", false);
    t.Again = ini.ReadBool(kGeneral, "Again", false);
    t.Sound = ini.ReadBool(kGeneral, "Sound", true);
    t.AutoRotate = ini.ReadBool(kGeneral, "AutoRotate", false);
    t.AcceptRemote = ini.ReadBool(kGeneral, "AcceptRemote", false);
    t.portAccess = EqualsNoCase(ini.ReadString(kGeneral, "PortAccess", "hardware"), "simulated")
                       ? PortAccess::Simulated
                       : PortAccess::Hardware;
    t.NetworkControl = ini.ReadBool(kGeneral, "NetworkControl", false);
    t.NetworkAddress = ini.ReadString(kGeneral, "NetworkAddress", "127.0.0.1");
    t.NetworkPort = LowUnsigned16(ini.ReadInteger(kGeneral, "NetworkPort", 4533));
    t.NetworkElevationRotor = Low16(ini.ReadInteger(kGeneral, "NetworkElevationRotor", 0));

    t.InitBytes = ParseInitString(t.Init);

    for (int n = 1; n <= kSlotCount; ++n) {
        RotorSlot& s = t.Slot(n);
        const std::string section = RotorSection(n);
        s.BitSelect = MaskOfBit(ini.ReadInteger(section, "BitSelect", 0));
        s.Bitcw = MaskOfBit(ini.ReadInteger(section, "Bitcw", 0));
        s.Bitccw = MaskOfBit(ini.ReadInteger(section, "Bitccw", 0));
        s.BitReleaseBreak = MaskOfBit(ini.ReadInteger(section, "BitReleaseBreak", 0));
        s.Name = Cut(ini.ReadString(section, "Name", "N/A"), kNameLength);
        s.Enabled = s.Name != "N/A";
        if (n >= 3 && (t.UsePCIO || t.UseCOM)) s.Enabled = false;
        if (s.Enabled) LoadSlotSettings(ini, s, section);
    }

    BuildCalibration(t);
}

SettingsWriteResult SaveSettings(const RotorTable& t, const std::string& file) {
    std::optional<IniFile> ini = IniFile::Read(file);
    // A file that is there but cannot be read is not replaced by one that
    // would lack all its other lines.
    if (!ini) return WriteFailure(file);

    ini->WriteBool(kGeneral, "MaskXORInput", t.MaskXORInput == 255);
    ini->WriteBool(kGeneral, "MaskXOROutput", t.MaskXOROutput == 255);
    ini->WriteInteger(kGeneral, "InputPort", t.InputPort);
    ini->WriteInteger(kGeneral, "OutputPort", t.OutputPort);
    ini->WriteInteger(kGeneral, "InitPort", t.InitPort);
    ini->WriteString(kGeneral, "Init", t.Init);
    ini->WriteBool(kGeneral, "Again", t.Again);
    ini->WriteBool(kGeneral, "Sound", t.Sound);
    ini->WriteBool(kGeneral, "AutoRotate", t.AutoRotate);
    ini->WriteBool(kGeneral, "AcceptRemote", t.AcceptRemote);
    ini->WriteBool(kGeneral, "UseLibrary", t.UseLibrary);
    ini->WriteBool(kGeneral, "UsePCIO", t.UsePCIO);
    ini->WriteBool(kGeneral, "UseCOM", t.UseCOM);
    ini->WriteInteger(kGeneral, "PCIOport", t.pcioPort);
    ini->WriteInteger(kGeneral, "COMport", t.comPort);
    ini->WriteBool(kGeneral, "ShowAzi", t.ShowAzi);
    ini->WriteBool(kGeneral, "ShowMyloc", t.ShowMyLoc);
    ini->WriteString(kGeneral, "PortAccess", t.portAccess == PortAccess::Simulated ? "simulated" : "hardware");
    ini->WriteBool(kGeneral, "NetworkControl", t.NetworkControl);
    ini->WriteString(kGeneral, "NetworkAddress", t.NetworkAddress);
    ini->WriteInteger(kGeneral, "NetworkPort", t.NetworkPort);
    ini->WriteInteger(kGeneral, "NetworkElevationRotor", t.NetworkElevationRotor);

    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = t.Slot(n);
        const std::string section = RotorSection(n);
        ini->WriteString(section, "Name", s.Name);
        if (s.Enabled) WriteSlotSettings(*ini, s, section);
    }

    if (!ini->Save(file)) return WriteFailure(file);
    return {};
}

SettingsWriteResult SaveOwnLocator(const std::string& locator, const std::string& file) {
    std::optional<IniFile> ini = IniFile::Read(file);
    if (!ini) return WriteFailure(file);
    ini->WriteString(kUser, "Locator", locator);
    if (!ini->Save(file)) return WriteFailure(file);
    return {};
}

}  // namespace zrk
