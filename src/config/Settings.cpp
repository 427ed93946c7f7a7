// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "control/RotorControl.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/NumberGrammars.h"
#include "platform/Text.h"

namespace zrk {
namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kUser = "User";
constexpr size_t kMaxInitBytes = 255;

// The stores keep the low bits of a larger number.
template <class Int>
Int LowBits(int64_t v) {
    return static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(v));
}

// A bit number from the file as the mask with that one bit set; 8 to 31
// (after taking the low 8 bits, modulo 32) give no bit.
uint8_t MaskOfBit(int64_t bitNumber) {
    const unsigned shift = LowBits<uint8_t>(bitNumber) % 32u;
    return static_cast<uint8_t>(1u << shift);
}

std::string RotorSection(int slot) { return "Rotor" + std::to_string(slot); }

// At most `length` characters; blanks that the cut leaves at the end are
// dropped, as a save and the next load would drop them.
std::string Cut(std::string text, size_t length) {
    const std::string_view kept = FirstCharacters(text, length);
    if (kept.size() < text.size()) text.resize(TrimEnd(kept, kSpaceAndTab).size());
    return text;
}

SettingsWriteResult WriteFailure(const std::string& file, std::string reason) {
    return {false, "Unable to write to " + file, std::move(reason)};
}

// Where a value stands in the file.
struct KeyPlace {
    std::string_view section;
    std::string_view key;
};

// How a key's value is read and written, one kind of value each.

// Read as an integer, any value but 0 is on; written as 1 or 0.
struct SwitchFormat {
    bool fallback;
    bool Read(const IniFile& ini, KeyPlace at) const { return ini.ReadBool(at.section, at.key, fallback); }
    void Write(IniFile& ini, KeyPlace at, bool on) const { ini.WriteBool(at.section, at.key, on); }
};

// A switch held as an exclusive-or mask: 255 on, 0 off.
struct MaskFormat {
    uint8_t Read(const IniFile& ini, KeyPlace at) const { return ini.ReadBool(at.section, at.key, false) ? 255 : 0; }
    void Write(IniFile& ini, KeyPlace at, uint8_t mask) const { ini.WriteBool(at.section, at.key, mask == 255); }
};

// A whole number kept in the width `Int`; written in decimal, so the unsigned
// ones (ports, the PCIO card) never with a minus sign.
template <class Int>
struct NumberFormat {
    int64_t fallback;
    // A count of ticks or degrees: a negative number from an edited file is 0.
    bool count = false;
    // Set by the operator in the file alone: Save leaves the key as it is.
    bool byHand = false;
    Int Read(const IniFile& ini, KeyPlace at) const {
        const Int value = LowBits<Int>(ini.ReadInteger(at.section, at.key, fallback));
        return count && value < 0 ? Int{0} : value;
    }
    void Write(IniFile& ini, KeyPlace at, int64_t value) const {
        if (!byHand) ini.WriteInteger(at.section, at.key, value);
    }
};

// A text, cut to `length` characters.
struct TextFormat {
    const char* fallback;
    size_t length;
    std::string Read(const IniFile& ini, KeyPlace at) const {
        return Cut(ini.ReadString(at.section, at.key, fallback), length);
    }
    void Write(IniFile& ini, KeyPlace at, const std::string& text) const {
        ini.WriteString(at.section, at.key, text);
    }
};

// A text the program writes only once it holds something, or when the file
// has the key already: a file that never had it stays as it was, and stays
// readable by copies of the program that do not know the key. Read whole,
// not cut.
struct OptionalTextFormat {
    std::string Read(const IniFile& ini, KeyPlace at) const { return ini.Find(at.section, at.key).value_or(""); }
    void Write(IniFile& ini, KeyPlace at, const std::string& text) const {
        if (!text.empty() || ini.Find(at.section, at.key)) ini.WriteString(at.section, at.key, text);
    }
};

// A bit number, held as the mask with that bit set (MaskOfBit). Bit numbers
// are the operator's to set in the file: Save leaves them as they are.
struct BitFormat {
    uint8_t Read(const IniFile& ini, KeyPlace at) const { return MaskOfBit(ini.ReadInteger(at.section, at.key, 0)); }
    void Write(IniFile&, KeyPlace, uint8_t) const {}
};

// One of two words, read without regard to case; any other word, or none,
// is the first.
template <class Enum>
struct WordFormat {
    Enum first;
    const char* firstWord;
    Enum second;
    const char* secondWord;
    Enum Read(const IniFile& ini, KeyPlace at) const {
        return EqualsNoCase(ini.ReadString(at.section, at.key, firstWord), secondWord) ? second : first;
    }
    void Write(IniFile& ini, KeyPlace at, Enum value) const {
        ini.WriteString(at.section, at.key, value == second ? secondWord : firstWord);
    }
};

// One of several words, read without regard to case; any other word, or
// none, is the first of them.
template <class Enum>
struct WordChoice {
    Enum value;
    const char* word;
};
template <class Enum>
struct ChoiceFormat {
    std::span<const WordChoice<Enum>> choices;
    Enum Read(const IniFile& ini, KeyPlace at) const {
        const std::string text = ini.ReadString(at.section, at.key, choices.front().word);
        for (const WordChoice<Enum>& c : choices)
            if (EqualsNoCase(text, c.word)) return c.value;
        return choices.front().value;
    }
    void Write(IniFile& ini, KeyPlace at, Enum value) const {
        const char* word = choices.front().word;
        for (const WordChoice<Enum>& c : choices)
            if (c.value == value) word = c.word;
        ini.WriteString(at.section, at.key, word);
    }
};

constexpr WordChoice<EmulatedController> kEmulatedControllers[] = {
    {EmulatedController::Off, "off"},
    {EmulatedController::Gs232a, "gs232a"},
    {EmulatedController::Gs232b, "gs232b"},
    {EmulatedController::Easycomm2, "easycomm2"},
    {EmulatedController::Easycomm3, "easycomm3"},
};

// A field of `Owner` (RotorTable or LinkSettings for General, RotorTable
// for User, RotorSlot for RotorN) and the format of its key.
template <class Owner, class Field, class Format>
struct HeldAs {
    using Holder = Owner;
    Field Owner::*field;
    Format format;
};

template <class Owner>
constexpr HeldAs<Owner, bool, SwitchFormat> Switch(bool Owner::*field, bool fallback) {
    return {field, {fallback}};
}
template <class Owner>
constexpr HeldAs<Owner, uint8_t, MaskFormat> Mask(uint8_t Owner::*field) {
    return {field, {}};
}
template <class Owner, class Int>
constexpr HeldAs<Owner, Int, NumberFormat<Int>> Number(Int Owner::*field, int64_t fallback) {
    return {field, {fallback}};
}
template <class Owner>
constexpr HeldAs<Owner, int16_t, NumberFormat<int16_t>> ByHand(int16_t Owner::*field, int64_t fallback) {
    return {field, {fallback, false, true}};
}
template <class Owner>
constexpr HeldAs<Owner, int16_t, NumberFormat<int16_t>> Count(int16_t Owner::*field, int64_t fallback) {
    return {field, {fallback, true}};
}
template <class Owner>
constexpr HeldAs<Owner, std::string, TextFormat> Text(std::string Owner::*field, const char* fallback,
                                                      size_t length = IniFile::kMaxTextLength) {
    return {field, {fallback, length}};
}
template <class Owner>
constexpr HeldAs<Owner, std::string, OptionalTextFormat> OptionalText(std::string Owner::*field) {
    return {field, {}};
}
template <class Owner>
constexpr HeldAs<Owner, uint8_t, BitFormat> Bit(uint8_t Owner::*field) {
    return {field, {}};
}
template <class Owner, class Enum>
constexpr HeldAs<Owner, Enum, WordFormat<Enum>> Words(Enum Owner::*field, Enum first, const char* firstWord,
                                                      Enum second, const char* secondWord) {
    return {field, {first, firstWord, second, secondWord}};
}
template <class Owner, class Enum>
constexpr HeldAs<Owner, Enum, ChoiceFormat<Enum>> Choice(Enum Owner::*field, std::span<const WordChoice<Enum>> choices) {
    return {field, {choices}};
}

// The links' keys default to what a new LinkSettings holds, so that each
// default is written once, in LinkSettings.h. (Their two-word and
// several-word keys read a missing word as the first, which LinkSettings
// starts with too.)
const LinkSettings kLinkDefaults;

HeldAs<LinkSettings, bool, SwitchFormat> Switch(bool LinkSettings::*field) {
    return Switch(field, kLinkDefaults.*field);
}
template <class Int>
HeldAs<LinkSettings, Int, NumberFormat<Int>> Number(Int LinkSettings::*field) {
    return Number(field, kLinkDefaults.*field);
}
HeldAs<LinkSettings, std::string, TextFormat> Text(std::string LinkSettings::*field) {
    return Text(field, (kLinkDefaults.*field).c_str());
}

template <class Owner>
using KeyValue =
    std::variant<HeldAs<Owner, bool, SwitchFormat>, HeldAs<Owner, uint8_t, MaskFormat>,
                 HeldAs<Owner, uint8_t, NumberFormat<uint8_t>>, HeldAs<Owner, int16_t, NumberFormat<int16_t>>,
                 HeldAs<Owner, uint16_t, NumberFormat<uint16_t>>, HeldAs<Owner, int32_t, NumberFormat<int32_t>>,
                 HeldAs<Owner, std::string, TextFormat>, HeldAs<Owner, std::string, OptionalTextFormat>,
                 HeldAs<Owner, uint8_t, BitFormat>,
                 HeldAs<Owner, PortAccess, WordFormat<PortAccess>>, HeldAs<Owner, DriveKind, WordFormat<DriveKind>>,
                 HeldAs<Owner, WebLogin, WordFormat<WebLogin>>,
                 HeldAs<Owner, EmulatedController, ChoiceFormat<EmulatedController>>>;

// The one of `owners` that is an `Owner`.
template <class Owner, class First, class... Rest>
auto& Pick(First& first, Rest&... rest) {
    if constexpr (std::is_same_v<std::remove_const_t<First>, Owner>) return first;
    else return Pick<Owner>(rest...);
}

// One key of a section and the field it holds, in one of `Owners`.
template <class... Owners>
struct SettingKey {
    // As LoadSettings reads it; names match without regard to case.
    const char* key;
    std::variant<KeyValue<Owners>...> value;
    // The spelling SaveSettings writes, where it differs.
    const char* writtenAs = nullptr;

    void Load(const IniFile& ini, std::string_view section, Owners&... into) const {
        Visit([&](const auto& held, auto& owner) { owner.*held.field = held.format.Read(ini, {section, key}); }, into...);
    }
    void Save(IniFile& ini, std::string_view section, const Owners&... from) const {
        const KeyPlace at{section, writtenAs ? writtenAs : key};
        Visit([&](const auto& held, const auto& owner) { held.format.Write(ini, at, owner.*held.field); }, from...);
    }

private:
    // Calls act(held, owner) with the field's row and the owner it lies in.
    template <class Act, class... All>
    void Visit(Act act, All&... owners) const {
        std::visit(
            [&](const auto& keyValue) {
                std::visit(
                    [&](const auto& held) {
                        act(held, Pick<typename std::remove_cvref_t<decltype(held)>::Holder>(owners...));
                    },
                    keyValue);
            },
            value);
    }
};

// Each table lists its keys in the order SaveSettings writes them, which is
// the order they take in a new file; reading order makes no difference.
const SettingKey<RotorTable, LinkSettings> kGeneralKeys[] = {
    {"MaskXORInput", Mask(&RotorTable::MaskXORInput)},
    {"MaskXOROutput", Mask(&RotorTable::MaskXOROutput)},
    {"InputPort", Number(&RotorTable::InputPort, 436)},
    {"OutputPort", Number(&RotorTable::OutputPort, 438)},
    {"InitPort", Number(&RotorTable::InitPort, 439)},
    {"Init", Text(&RotorTable::Init, "")},
    {"Again", Switch(&RotorTable::Again, false)},
    {"Sound", Switch(&RotorTable::Sound, true)},
    {"AutoRotate", Switch(&RotorTable::AutoRotate, false)},
    {"AcceptRemote", Switch(&RotorTable::AcceptRemote, false)},
    {"UseLibrary", Switch(&RotorTable::UseLibrary, false)},
    {"UsePCIO", Switch(&RotorTable::UsePCIO, false)},
    {"UseCOM", Switch(&RotorTable::UseCOM, false)},
    {"pcioPort", Number(&RotorTable::pcioPort, 0), "PCIOport"},
    {"comPort", Number(&RotorTable::comPort, 3), "COMport"},
    {"ShowAzi", Switch(&RotorTable::ShowAzi, false)},
    {"ShowMyLoc", Switch(&RotorTable::ShowMyLoc, false), "ShowMyloc"},
    {"PortAccess",
     Words(&RotorTable::portAccess, PortAccess::Hardware, "hardware", PortAccess::Simulated, "simulated")},
    {"NetworkControl", Switch(&LinkSettings::NetworkControl)},
    {"NetworkAddress", Text(&LinkSettings::NetworkAddress)},
    {"NetworkPort", Number(&LinkSettings::NetworkPort)},
    {"NetworkElevationRotor", Number(&RotorTable::NetworkElevationRotor, 0)},
    {"NetworkMaxClients", Number(&LinkSettings::NetworkMaxClients)},
    {"UdpControl", Switch(&LinkSettings::UdpControl)},
    {"UdpControlAddress", Text(&LinkSettings::UdpControlAddress)},
    {"UdpControlPort", Number(&LinkSettings::UdpControlPort)},
    {"UdpControlRotor", Number(&LinkSettings::UdpControlRotor)},
    {"N1mmRotor", Switch(&LinkSettings::N1mmRotor)},
    {"N1mmRotorAddress", Text(&LinkSettings::N1mmRotorAddress)},
    {"N1mmRotorPort", Number(&LinkSettings::N1mmRotorPort)},
    {"N1mmStatusTarget", Text(&LinkSettings::N1mmStatusTarget)},
    {"ControllerEmulation", Choice<LinkSettings, EmulatedController>(&LinkSettings::ControllerEmulation, kEmulatedControllers)},
    {"ControllerEmulationRotor", Number(&LinkSettings::ControllerEmulationRotor)},
    {"WebControl", Switch(&LinkSettings::WebControl)},
    {"WebAddress", Text(&LinkSettings::WebAddress)},
    {"WebPort", Number(&LinkSettings::WebPort)},
    {"WebLogin", Words(&LinkSettings::webLogin, WebLogin::Remote, "remote", WebLogin::Always, "always")},
    {"WebCertificate", Text(&LinkSettings::WebCertificate)},
    {"WebKey", Text(&LinkSettings::WebKey)},
    {"MqttControl", Switch(&LinkSettings::MqttControl)},
    {"MqttBroker", Text(&LinkSettings::MqttBroker)},
    {"MqttTopic", Text(&LinkSettings::MqttTopic)},
    {"MqttUser", Text(&LinkSettings::MqttUser)},
    {"MqttCaFile", Text(&LinkSettings::MqttCaFile)},
    {"MqttStation", Text(&LinkSettings::MqttStation)},
};

// Written by SaveWebPassword alone, never by SaveSettings: a password set
// while the program runs is not written over by the program's own Save.
const SettingKey<LinkSettings> kWebPasswordKey = {"WebPassword", Text(&LinkSettings::WebPassword)};

// A number of degrees (decimal, "." before the fraction) within +-limit;
// nothing when the key is missing or holds anything else.
std::optional<double> ReadDegrees(const IniFile& ini, std::string_view key, double limit) {
    const std::optional<std::string> text = ini.Find(kUser, key);
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    const char* start = text->data() + (text->front() == '+' ? 1 : 0);
    const auto [at, error] = std::from_chars(start, end, value, std::chars_format::fixed);
    if (error != std::errc() || at != end || !(value >= -limit && value <= limit)) return std::nullopt;
    return value;
}

// Written by SaveOwnLocator alone, never by SaveSettings.
constexpr SettingKey<RotorTable> kOwnLocatorKey = {"Locator", Text(&RotorTable::Locator, "JO11SL", kLocatorLength)};

// Read for every slot; the name decides whether the slot is enabled.
constexpr SettingKey<RotorSlot> kEverySlotKeys[] = {
    {"BitSelect", Bit(&RotorSlot::BitSelect)},
    {"Bitcw", Bit(&RotorSlot::Bitcw)},
    {"Bitccw", Bit(&RotorSlot::Bitccw)},
    {"BitReleaseBreak", Bit(&RotorSlot::BitReleaseBreak)},
    {"Name", Text(&RotorSlot::Name, "N/A", kNameLength)},
};

// Read and written only for an enabled slot; a disabled slot keeps what it
// held, and its keys in the file stay as they are.
constexpr SettingKey<RotorSlot> kEnabledSlotKeys[] = {
    {"CenterSouth", Switch(&RotorSlot::CenterSouth, true)},
    {"RotationRange", Number(&RotorSlot::RotationRange, 360)},
    {"Smooth", Number(&RotorSlot::Smooth, 0)},
    {"MaxTurnTime", Count(&RotorSlot::MaxTurnTime, 700)},
    {"MinimumDelta", Count(&RotorSlot::MinimumDelta, 3)},
    {"BreakTime", Count(&RotorSlot::BreakTime, 10)},
    {"StallTime", Count(&RotorSlot::StallTime, kDefaultStallTime)},
    {"ReverseDelay", Count(&RotorSlot::ReverseDelay, kDefaultReverseDelay)},
    {"ReverseControl", Switch(&RotorSlot::ReverseControl, false)},
    {"CenterInput", Number(&RotorSlot::CenterInput, 127)},
    {"MinInput", Number(&RotorSlot::MinInput, 0)},
    {"MaxInput", Number(&RotorSlot::MaxInput, 255)},
    {"CalibrationPoints", OptionalText(&RotorSlot::CalibrationPoints)},
    {"ParkAzimuth", Number(&RotorSlot::ParkAzimuth, -1)},
    {"Drive", Words(&RotorSlot::Drive, DriveKind::Card, "card", DriveKind::Hamlib, "hamlib")},
    {"HamlibModel", Number(&RotorSlot::HamlibModel, 0)},
    {"HamlibDevice", Text(&RotorSlot::HamlibDevice, "")},
    {"HamlibSpeed", Number(&RotorSlot::HamlibSpeed, 0)},
    {"HamlibConf", Text(&RotorSlot::HamlibConf, "")},
    {"SimulatedLowStop", ByHand(&RotorSlot::SimulatedLowStop, 0)},
    {"SimulatedHighStop", ByHand(&RotorSlot::SimulatedHighStop, 255)},
    {"SimulatedBow", ByHand(&RotorSlot::SimulatedBow, 0)},
};

template <size_t N, class... Owners>
void LoadKeys(const IniFile& ini, std::string_view section, const SettingKey<Owners...> (&keys)[N], Owners&... into) {
    for (const SettingKey<Owners...>& k : keys) k.Load(ini, section, into...);
}

template <size_t N, class... Owners>
void SaveKeys(IniFile& ini, std::string_view section, const SettingKey<Owners...> (&keys)[N],
              const Owners&... from) {
    for (const SettingKey<Owners...>& k : keys) k.Save(ini, section, from...);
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
        if (number) bytes.push_back(LowBits<uint8_t>(*number));
        start = comma + 1;
    }
    return bytes;
}

SettingsReadResult LoadSettings(RotorTable& t, LinkSettings& links, const std::string& file) {
    SettingsReadResult result;
    std::string whyNot;
    std::optional<IniFile> read = IniFile::Read(file, &whyNot);
    if (!read) {
        result = {false, "The settings file " + file + " was not read: " + whyNot +
                             ". The program runs on the default settings."};
    }
    const IniFile ini = read ? std::move(*read) : IniFile();

    LoadKeys(ini, kGeneral, kGeneralKeys, t, links);
    kOwnLocatorKey.Load(ini, kUser, t);
    kWebPasswordKey.Load(ini, kGeneral, links);
    // Only as a pair: the operator's own, never written by the program.
    t.Latitude = ReadDegrees(ini, "Latitude", 90.0);
    t.Longitude = ReadDegrees(ini, "Longitude", 180.0);
    if (!t.Latitude || !t.Longitude) t.Latitude = t.Longitude = std::nullopt;
    t.InitBytes = ParseInitString(t.Init);

    for (int n = 1; n <= kSlotCount; ++n) {
        RotorSlot& s = t.Slot(n);
        const std::string section = RotorSection(n);
        LoadKeys(ini, section, kEverySlotKeys, s);
        s.Enabled = s.Name != "N/A";
        if (n >= 3 && (t.UsePCIO || t.UseCOM)) s.Enabled = false;
        if (s.Enabled) LoadKeys(ini, section, kEnabledSlotKeys, s);
    }

    BuildCalibration(t);
    return result;
}

SettingsWriteResult SaveSettings(const RotorTable& t, const LinkSettings& links, const std::string& file) {
    std::string whyNot;
    std::optional<IniFile> ini = IniFile::Read(file, &whyNot);
    // A file that is there but cannot be read is not replaced by one that
    // would lack all its other lines.
    if (!ini) return WriteFailure(file, "the file cannot be read: " + whyNot);

    SaveKeys(*ini, kGeneral, kGeneralKeys, t, links);
    for (int n = 1; n <= kSlotCount; ++n) {
        const RotorSlot& s = t.Slot(n);
        const std::string section = RotorSection(n);
        SaveKeys(*ini, section, kEverySlotKeys, s);
        if (!s.Enabled) continue;
        SaveKeys(*ini, section, kEnabledSlotKeys, s);
        for (int reading = 0; reading < kCalibrationSize; ++reading)
            ini->WriteInteger(section, "Input" + std::to_string(reading), s.Calibration[static_cast<size_t>(reading)]);
    }

    if (!ini->Save(file, &whyNot)) return WriteFailure(file, whyNot);
    return {};
}

SettingsWriteResult SaveCalibration(const RotorTable& table, int slot, const std::string& file) {
    std::string whyNot;
    std::optional<IniFile> ini = IniFile::Read(file, &whyNot);
    if (!ini) return WriteFailure(file, "the file cannot be read: " + whyNot);
    const RotorSlot& s = table.Slot(slot);
    const std::string section = RotorSection(slot);
    constexpr std::string_view kCalibrationKeys[] = {"CenterInput", "MinInput", "MaxInput", "CalibrationPoints"};
    for (const SettingKey<RotorSlot>& k : kEnabledSlotKeys)
        if (std::find(std::begin(kCalibrationKeys), std::end(kCalibrationKeys), k.key) != std::end(kCalibrationKeys))
            k.Save(*ini, section, s);
    for (int reading = 0; reading < kCalibrationSize; ++reading)
        ini->WriteInteger(section, "Input" + std::to_string(reading), s.Calibration[static_cast<size_t>(reading)]);
    if (!ini->Save(file, &whyNot)) return WriteFailure(file, whyNot);
    return {};
}

SettingsWriteResult SaveWebPassword(const std::string& hash, const std::string& file) {
    std::string whyNot;
    std::optional<IniFile> ini = IniFile::Read(file, &whyNot);
    if (!ini) return WriteFailure(file, "the file cannot be read: " + whyNot);
    ini->WriteString(kGeneral, kWebPasswordKey.key, hash);
    if (!ini->Save(file, &whyNot)) return WriteFailure(file, whyNot);
    return {};
}

SettingsWriteResult SaveOwnLocator(const std::string& locator, const std::string& file) {
    std::string whyNot;
    std::optional<IniFile> ini = IniFile::Read(file, &whyNot);
    if (!ini) return WriteFailure(file, "the file cannot be read: " + whyNot);
    ini->WriteString(kUser, kOwnLocatorKey.key, locator);
    if (!ini->Save(file, &whyNot)) return WriteFailure(file, whyNot);
    return {};
}

}  // namespace zrk
