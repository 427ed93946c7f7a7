// SPDX-License-Identifier: GPL-3.0-or-later
// zerodida: program start in the order the rest of the program relies on:
// settings, the locks of the settings file and of the card's ports, the
// card's ports taken and CAP_SYS_RAWIO given up while the process has one
// thread and has loaded no plugin; then the class library, the hand-over to
// a copy already running, rotor state, init bytes and drives (the program
// root, app/ProgramRoot.h), the windows, the links, the one box of what
// went wrong at start, and the message loop.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include "Version.h"
#include "app/ProgramRoot.h"
#include "config/CalibrationDialog.h"
#include "config/MyLocatorDialog.h"
#include "config/Presets.h"
#include "config/PresetsDialog.h"
#include "config/Settings.h"
#include "config/SettingsDialog.h"
#include "control/CalibrationPoints.h"
#include "platform/AbortSwitchOff.h"
#include "platform/CloseSignals.h"
#include "platform/DesktopBus.h"
#include "platform/ExitSwitchOff.h"
#include "platform/Files.h"
#include "platform/FixedSizeWindows.h"
#include "platform/ImmediateExit.h"
#include "platform/MessageBox.h"
#include "platform/PortIo.h"
#include "platform/Privilege.h"
#include "platform/RuntimeFolder.h"
#include "platform/SingleInstance.h"
#include "remote/MqttPassword.h"
#include "remote/MqttStations.h"
#include "platform/WindowFrame.h"
#include "remote/WebPassword.h"
#include "sky/BodyFollower.h"
#include "sky/Sky.h"
#include "ui/MainWindow.h"
#include "ui/Pictures.h"

namespace zrk {
namespace {

// The operator's guide, beside the program: in the data folder of an
// installed tree (where the install rules put it), else in its documentation
// folder (where the build tree has its copy). When none is there, the
// installed place.
QString FindGuide() {
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        appDir + QStringLiteral("/../share/zrk-rotator/guide/index.html"),
        appDir + QStringLiteral("/../share/doc/zrk-rotator/guide/index.html"),
    };
    for (const QString& c : candidates)
        if (QFileInfo::exists(c)) return QFileInfo(c).canonicalFilePath();
    return QDir::cleanPath(candidates.front());
}

// The program file, as the kernel started it; known before the class
// library starts.
std::string ProgramFile() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("zerodida");
}

// The settings file of this copy of the program (ResolveSettingsFile).
std::string SettingsFile() { return ResolveSettingsFile(ProgramFile()); }

// Gives CAP_SYS_RAWIO up (the card's ports, when taken, stay in reach) and
// makes sure that no thread holds it; false, said on stderr, when one does.
bool GiveUpRawIo() {
    std::string error;
    if (!DropRawIoCapability(error)) std::fprintf(stderr, "zerodida: %s\n", error.c_str());
    const std::vector<std::string> holders = ThreadsHoldingRawIo();
    for (const std::string& holder : holders)
        std::fprintf(stderr, "zerodida: CAP_SYS_RAWIO is still held (%s); the program does not run with it\n",
                     holder.c_str());
    return holders.empty();
}

enum class InfoRequest { None, Help, Version, SetWebPassword, SetMqttPassword };

// The first --help (-h), --version, --set-web-password or --set-mqtt-password
// among the arguments.
InfoRequest FindInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return InfoRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0) return InfoRequest::Version;
        if (std::strcmp(argv[i], "--set-web-password") == 0) return InfoRequest::SetWebPassword;
        if (std::strcmp(argv[i], "--set-mqtt-password") == 0) return InfoRequest::SetMqttPassword;
    }
    return InfoRequest::None;
}

// One line of standard input without its line end; on a terminal, asked for
// with `prompt` on stderr and not shown as it is typed. Nothing at the end
// of the input.
std::optional<std::string> ReadSecretLine(const char* prompt) {
    if (!HasStandardInput()) return std::nullopt;
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    bool any = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!any) return std::nullopt;
    return line;
}

// A new password from standard input, asked for with `prompt` and, on a
// terminal, a second time; nothing (said on stderr) when none was given or
// the two differ.
std::optional<std::string> ReadNewPassword(const char* prompt) {
    const std::optional<std::string> password = ReadSecretLine(prompt);
    if (!password || password->empty()) {
        std::fprintf(stderr, "zerodida: no password given; nothing changed\n");
        return std::nullopt;
    }
    if (isatty(STDIN_FILENO) == 1) {
        const std::optional<std::string> again = ReadSecretLine("The same again: ");
        if (!again || *again != *password) {
            std::fprintf(stderr, "zerodida: the two passwords differ; nothing changed\n");
            return std::nullopt;
        }
    }
    return password;
}

// --set-mqtt-password: reads the broker's password from standard input
// (twice on a terminal) and stores it in a file of the user's alone beside
// the settings file.
int SetMqttPassword(const std::string& settingsFile) {
    const std::optional<std::string> password = ReadNewPassword("New password for the MQTT broker: ");
    if (!password) return 1;
    const std::string file = MqttPasswordFile(settingsFile);
    std::string error;
    if (password->size() > kMaxMqttPasswordBytes || !SaveMqttPassword(*password, file, &error)) {
        std::fprintf(stderr, "zerodida: %s\n", error.empty() ? "the password is too long" : error.c_str());
        return 1;
    }
    std::fprintf(stderr, "zerodida: the broker's password is set in %s; it takes effect at the next start\n",
                 file.c_str());
    return 0;
}

// --set-web-password: reads the web page's password from standard input
// (twice on a terminal) and stores it, salted and hashed, in the settings file.
int SetWebPassword(const std::string& settingsFile) {
    const std::optional<std::string> password = ReadNewPassword("New password for the web page: ");
    if (!password) return 1;
    const SettingsWriteResult written = SaveWebPassword(HashWebPassword(*password), settingsFile);
    if (!written.ok) {
        std::fprintf(stderr, "zerodida: %s\n", written.message.c_str());
        return 1;
    }
    std::fprintf(stderr, "zerodida: the web page's password is set in %s; it takes effect at the next start\n",
                 settingsFile.c_str());
    return 0;
}

// Answers --help and --version on standard output; needs no display.
int PrintInfo(int argc, char** argv, InfoRequest request) {
    QCoreApplication app(argc, argv);
    if (request == InfoRequest::Version) {
        std::printf("zerodida (ZRK Rotator) %s\n", kVersion);
        return 0;
    }
    const QString guide = FindGuide();
    std::printf(
        "Usage: zerodida [OPTION]\n"
        "ZRK Rotator: turns up to four antenna rotators to an azimuth, to the bearing of a\n"
        "Maidenhead locator or of a call sign, and shows where they point.\n"
        "\n"
        "Options:\n"
        "  -h, --help            show this text and exit\n"
        "      --version         show the version and exit\n"
        "      --set-web-password  read the web page's password from standard input,\n"
        "                        store it salted and hashed in the settings file, and exit\n"
        "      --set-mqtt-password  read the MQTT broker's password from standard input,\n"
        "                        store it in the file mqtt-password beside the settings\n"
        "                        file, readable by the user alone, and exit\n"
        "Any other argument is reported and ignored. The options of the Qt toolkit,\n"
        "such as -platform offscreen, are taken as usual.\n"
        "\n"
        "Files of this copy of the program:\n"
        "  settings           %s\n"
        "  operator's guide   %s%s\n"
        "  call-sign library  ZRK.LIB in the folder the program is started in\n"
        "The settings file beside the program is used when it exists or when the\n"
        "program runs from a folder of its own; an installed program uses the file in\n"
        "the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).\n",
        SettingsFile().c_str(), guide.toLocal8Bit().constData(), QFileInfo::exists(guide) ? "" : " (not found)");
    return 0;
}

int Run(int argc, char** argv) {
    // A program file with CAP_SYS_RAWIO runs with more than its caller has:
    // nothing the caller names may be loaded into it.
    if (StartedWithRaisedPrivilege()) {
        ClearCodeLoadingEnvironment();
        RemovePluginArguments(argc, argv);
    }
    if (const InfoRequest request = FindInfoRequest(argc, argv); request != InfoRequest::None) {
        if (!GiveUpRawIo()) return 1;
        if (request == InfoRequest::SetWebPassword || request == InfoRequest::SetMqttPassword) {
            const std::string file = SettingsFile();
            if (file != SettingsFileName(ProgramFile())) MakeSettingsFolder(file);
            return request == InfoRequest::SetWebPassword ? SetWebPassword(file) : SetMqttPassword(file);
        }
        return PrintInfo(argc, argv, request);
    }
    // From here on a close signal is never lost and never ends the program
    // on the spot: it runs the close sequence once the window is up (the
    // card's lines are written long before that).
    CatchCloseSignals();

    const std::string programFile = ProgramFile();
    const std::string settingsFile = SettingsFile();
    // An installed program's settings folder is made at the first start, so
    // that Save and "Make New Default" can write there.
    if (settingsFile != SettingsFileName(programFile)) MakeSettingsFolder(settingsFile);
    // The other copies on the station bus, for the map and the web page:
    // made before the root, so that it outlives every link.
    StationBoard stations;
    // The rotor table, the ports, the drives and the links of the run.
    ProgramRoot root;
    RotorTable& table = root.Table();
    LinkSettings& links = root.Settings();
    const SettingsReadResult settingsRead = LoadSettings(table, links, settingsFile);
    if (!settingsRead.ok) {
        std::fprintf(stderr, "zerodida: %s\n", settingsRead.message.c_str());
        root.AddStartProblem(settingsRead.message);
    }
    links.MqttPasswordFile = MqttPasswordFile(settingsFile);
    // Said once, at start; the slot runs on its three-point curve and the
    // points stay in the file for the operator to mend.
    if (const std::string points = CalibrationPointProblemsText(table); !points.empty()) {
        std::fprintf(stderr, "zerodida: %s\n", points.c_str());
        root.AddStartProblem(points);
    }

    std::string problem;
    const std::optional<std::string> runtimeFolder = RuntimeFolder(problem);
    if (!runtimeFolder) {
        GiveUpRawIo();
        std::fprintf(stderr, "zerodida: %s\n", problem.c_str());
        return 1;
    }
    // One program per settings file, whatever desktop it shows on; taken
    // before the card's ports, which a second copy never touches.
    const QString settingsLockName = SingleInstance::SettingsLockName(settingsFile);
    LockFile settingsFileLock;
    const LockFile::Outcome settingsLock =
        settingsFileLock.Take(SingleInstance::LockPath(*runtimeFolder, settingsLockName), 0600, problem);
    if (settingsLock == LockFile::Outcome::Failed) std::fprintf(stderr, "zerodida: %s\n", problem.c_str());

    // Taken in PCIO mode too: the program falls back to the card when the
    // rack program cannot be reached.
    if (settingsLock != LockFile::Outcome::Held) root.TakeCardPorts();
    if (!GiveUpRawIo()) return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zerodida"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zrkrotator.zerodida"));
    // On Wayland Qt's own title bar offers a maximise box on every window.
    KeepFixedSizeWindowsFixed(app);
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, "zerodida: ignoring argument '%s'\n", argv[i]);
    // The program's service on the desktop bus is registered as soon as the
    // class library runs; without a bus the program runs on, without remote
    // control.
    bus::ClaimServiceName(bus::OwnServiceName());

    SingleInstance settingsInstance(*runtimeFolder, settingsLockName);
    if (settingsLock == LockFile::Outcome::Held) {
        if (settingsInstance.ActivatePrevious()) return 0;
        const pid_t holder = settingsFileLock.HolderPid();
        std::fprintf(stderr, "zerodida: the settings file %s is in use by %s; this copy ends\n", settingsFile.c_str(),
                     holder > 0 ? ("process " + std::to_string(holder)).c_str() : "another copy of the program");
        return 1;
    }
    if (settingsLock == LockFile::Outcome::Taken) settingsInstance.Listen();
    SingleInstance instance(*runtimeFolder, SingleInstance::DesktopLockName());
    switch (instance.TakeLock(problem)) {
    case LockFile::Outcome::Taken: instance.Listen(); break;
    case LockFile::Outcome::Held: instance.ActivatePrevious(); return 0;
    case LockFile::Outcome::Failed: std::fprintf(stderr, "zerodida: %s\n", problem.c_str()); break;
    }

    root.MakeDrives();
    // The links stopped, the drives let go and the controllers shut down (a
    // pending stop delivered) after the window has closed, while the class
    // library still runs.
    const auto letGo = qScopeGuard([&root] {
        root.StopLinks();
        root.LetGoOfDrives();
    });

    // The title of the minimised program is the main window's, "ZRK Rotator";
    // no application display name, which Qt would append to every dialog title.
    QApplication::setWindowIcon(ApplicationIcon());

    TTurndeskSettings settingsDialog(table, links, settingsFile);
    TBtnBottomDlg3 locatorDialog;
    MainWindowServices services;
    // Each dialog stays over the window it is opened from. A slot's drive
    // changed by OK or Save takes effect at once.
    services.openSettings = [&settingsDialog, &root](QWidget* opener, bool hintsOn) {
        MakeTransientFor(&settingsDialog, opener);
        settingsDialog.Open(hintsOn);
        root.ConfigureDrives();
    };
    services.myLocator = [&](QWidget* opener) {
        MakeTransientFor(&locatorDialog, opener);
        return locatorDialog.RunMyLocator(table, settingsFile);
    };
    // The calibration assistant, from the Settings menu and from the slot's
    // group of the settings dialog; the sun and the moon where the follower
    // sees them.
    CalibrationServices calibration;
    calibration.libraryFolder = QDir::currentPath().toStdString();
    calibration.sky = [&table](bool moon) -> std::optional<SkySighting> {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const Horizontal at = BodyPosition(moon ? Body::Moon : Body::Sun, OwnPlace(table), now);
        return SkySighting{at.azimuthDeg, at.elevationDeg};
    };
    services.calibrate = [&](QWidget* parent, int slot) {
        RunCalibration(parent, table, slot, settingsFile, calibration);
    };
    settingsDialog.calibrate = [&](QWidget* parent, int slot) {
        return RunCalibration(parent, table, slot, settingsFile, calibration);
    };
    // Said once, at start; the lines stay in the file for the operator to mend.
    const PresetList presets = LoadPresets(settingsFile);
    if (!presets.problems.empty()) {
        const std::string text = PresetProblemsText(presets.problems);
        std::fprintf(stderr, "zerodida: %s\n", text.c_str());
        root.AddStartProblem(text);
    }
    services.presets = presets.presets;
    root.Links().PresetsChanged(presets.presets);
    TPresetsDialog presetsDialog(settingsFile);
    // Saved presets reach the links (the web page's open pages) as they
    // reach the menu.
    services.editPresets = [&presetsDialog, &root](QWidget* opener) -> std::optional<std::vector<Preset>> {
        MakeTransientFor(&presetsDialog, opener);
        if (!presetsDialog.Run()) return std::nullopt;
        root.Links().PresetsChanged(presetsDialog.Presets());
        return presetsDialog.Presets();
    };
    services.guidePath = FindGuide();
    services.stations = &stations;
    services.simulatedCard = table.portAccess == PortAccess::Simulated;
    // A link the window's drives cannot open joins the box of the start.
    services.startProblem = [&root](const std::string& text) { root.AddStartProblem(text); };
    TForm1 window(root.Beat(), services);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &window, &TForm1::Activate);
    QObject::connect(&settingsInstance, &SingleInstance::ActivationRequested, &window, &TForm1::Activate);
    QObject::connect(&root, &ProgramRoot::RackStandInAnswered, &window, [&window] {
        std::fprintf(stderr, "zerodida: the rack is served by its stand-in zrk-rack-simulator: SIMULATED RACK\n");
        window.ShowSimulatorMark(QStringLiteral("SIMULATED RACK"),
                                 QStringLiteral("The stand-in zrk-rack-simulator serves the PCIO rack's rotators"));
    });
    window.FormCreate();
    window.show();
    // Before the first message box, so that a close signal that comes while
    // the box waits for the operator still closes the program in order. An
    // open box or dialog would keep the program running after the window
    // has closed, so the signal dismisses it first, as Cancel would.
    InstallCloseSignals([&window] {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (!modal->close()) break;
        }
        // Once the close sequence has run, nothing keeps the program: a
        // further signal ends it.
        if (window.CloseSequenceDone()) QCoreApplication::exit(0);
        window.RequestClose();
    });
    // An exit that skips the close sequence (Qt's own when the X connection
    // breaks, std::exit, quick_exit; the _exit of Qt's Wayland platform when
    // the compositor's connection breaks) still leaves every line off.
    const ExitSwitchOff exitSwitchOff([&root] {
        if (const std::string unconfirmed = root.SwitchAllOff(); !unconfirmed.empty())
            std::fprintf(stderr, "zerodida: %s\n", unconfirmed.c_str());
    });
    CoverImmediateExits();
    // An abort mid-turn (SIGABRT, an exception nobody caught) leaves the
    // card's lines off too.
    InstallAbortSwitchOff([](void* context) { static_cast<ProgramRoot*>(context)->SwitchCardLinesOff(); }, &root);
    // Every link the settings ask for, one after the other: one that
    // cannot start holds up none of the others. Network clients may ask
    // during the close sequence too: the move rules then take stops only.
    root.StartLinks(LinkPlace{table, links, *runtimeFolder, window,
                              [&window](const std::string& line) { window.ShowStatus(QString::fromStdString(line)); },
                              &stations});
    // What went wrong at start, in one box over the window once it shows.
    root.ShowStartProblems(window);
    app.exec();
    // The macro server steers through the window: the links go first.
    root.StopLinks();
    return 0;
}
}  // namespace
}  // namespace zrk

int main(int argc, char** argv) { return zrk::Run(argc, argv); }
