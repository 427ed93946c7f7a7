// SPDX-License-Identifier: GPL-3.0-or-later
// zerodida: program start in the order the rest of the program relies on:
// settings, the locks of the settings file and of the card's ports, the
// card's ports taken and CAP_SYS_RAWIO given up while the process has one
// thread and has loaded no plugin; then the class library, the hand-over to
// a copy already running, rotor state and init bytes, the windows and the
// message loop.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "Version.h"
#include "config/MyLocatorDialog.h"
#include "config/Presets.h"
#include "config/PresetsDialog.h"
#include "config/Settings.h"
#include "config/SettingsDialog.h"
#include "control/RotorControl.h"
#include "io/HamlibController.h"
#include "io/PcioLink.h"
#include "io/ProgramDrives.h"
#include "platform/SimulatedCard.h"
#include "platform/CloseSignals.h"
#include "platform/DesktopBus.h"
#include "platform/ExitSwitchOff.h"
#include "platform/MessageBox.h"
#include "platform/PortIo.h"
#include "platform/Privilege.h"
#include "platform/RuntimeFolder.h"
#include "platform/SingleInstance.h"
#include "remote/LoggerLinks.h"
#include "remote/ControllerPort.h"
#include "remote/MacroServer.h"
#include "remote/NetworkServer.h"
#include "remote/WebPassword.h"
#include "remote/WebServer.h"
#include "ui/MainWindow.h"
#include "ui/Pictures.h"

namespace zrk {
namespace {

// The one rotor table of the run.
RotorTable Rotors;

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

enum class InfoRequest { None, Help, Version, SetWebPassword };

// The first --help (-h), --version or --set-web-password among the arguments.
InfoRequest FindInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return InfoRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0) return InfoRequest::Version;
        if (std::strcmp(argv[i], "--set-web-password") == 0) return InfoRequest::SetWebPassword;
    }
    return InfoRequest::None;
}

// One line of standard input without its line end; on a terminal, asked for
// with `prompt` on stderr and not shown as it is typed. Nothing at the end
// of the input.
std::optional<std::string> ReadSecretLine(const char* prompt) {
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

// --set-web-password: reads the web page's password from standard input
// (twice on a terminal) and stores it, salted and hashed, in the settings file.
int SetWebPassword(const std::string& settingsFile) {
    const std::optional<std::string> password = ReadSecretLine("New password for the web page: ");
    if (!password || password->empty()) {
        std::fprintf(stderr, "zerodida: no password given; nothing changed\n");
        return 1;
    }
    if (isatty(STDIN_FILENO) == 1) {
        const std::optional<std::string> again = ReadSecretLine("The same again: ");
        if (!again || *again != *password) {
            std::fprintf(stderr, "zerodida: the two passwords differ; nothing changed\n");
            return 1;
        }
    }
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

// A simulated card whose rotators match the slots' configuration, so that
// the demo turns the right way out of the box.
std::unique_ptr<SimulatedCard> MakeSimulatedCard(const RotorTable& t) {
    auto card = std::make_unique<SimulatedCard>(t.InputPort, t.OutputPort, t.InitPort);
    card->SetInverted(t.MaskXORInput != 0, t.MaskXOROutput != 0);
    for (int n = 1; n <= kSlotCount; ++n) {
        SimulatedRotator& r = card->Rotator(n);
        const RotorSlot& s = t.Slot(n);
        r.travelDeg = s.RotationRange > 0 ? s.RotationRange : 360;
        r.positionDeg = r.travelDeg * (0.3 + 0.1 * n);
        r.reversedWiring = s.ReverseControl;
    }
    // For tests and demos: every change of a simulated rotator's lines on
    // stderr, so that a script can follow what the "hardware" saw.
    if (qEnvironmentVariableIsSet("ZRK_SIMULATOR_TRACE")) {
        card->SetLineObserver([](int slot, const SimulatedRotator& r) {
            std::fprintf(stderr, "simulator: slot=%d brake=%s left=%d right=%d position=%.1f reading=%d\n", slot,
                         r.brakeReleased ? "released" : "engaged", int{r.left}, int{r.right}, r.positionDeg,
                         int{r.Reading()});
            std::fflush(stderr);
        });
    }
    return card;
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
        if (request == InfoRequest::SetWebPassword) {
            const std::string file = SettingsFile();
            if (file != SettingsFileName(ProgramFile())) MakeSettingsFolder(file);
            return SetWebPassword(file);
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
    RotorTable& table = Rotors;
    LinkSettings links;
    const SettingsReadResult settingsRead = LoadSettings(table, links, settingsFile);
    if (!settingsRead.ok) std::fprintf(stderr, "zerodida: %s\n", settingsRead.message.c_str());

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

    auto hardware = std::make_unique<HardwarePorts>();
    QString portProblem;
    const bool simulated = table.portAccess == PortAccess::Simulated;
    if (!simulated && settingsLock != LockFile::Outcome::Held) {
        std::string error;
        // Taken in PCIO mode too: the program falls back to the card when the
        // rack program cannot be reached.
        if (!hardware->Open(table.InputPort, table.OutputPort, table.InitPort, error)) {
            portProblem = QStringLiteral("No access to the parallel card, so no rotator can be turned through it: %1")
                              .arg(QString::fromStdString(error));
        }
    }
    if (!GiveUpRawIo()) return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zerodida"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zrkrotator.zerodida"));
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

    std::unique_ptr<PortIo> ports;
    if (simulated) {
        std::fprintf(stderr, "zerodida: PortAccess=simulated: the simulated card stands in for the rotators\n");
        auto card = MakeSimulatedCard(table);
        SimulatedCard& simulatedCard = *card;
        ports = std::move(card);
        ResetRotorState(table, *ports);
        if (qEnvironmentVariableIsSet("ZRK_SIMULATOR_TRACE")) {
            for (const PortAccessRecord& access : simulatedCard.Log())
                if (access.kind == PortAccessRecord::Write && access.address == table.InitPort)
                    std::fprintf(stderr, "simulator: init byte=%d\n", int{access.value});
            std::fflush(stderr);
        }
    } else {
        ports = std::move(hardware);
        ResetRotorState(table, *ports);
    }

    // The title of the minimised program is the main window's, "ZRK Rotator";
    // no application display name, which Qt would append to every dialog title.
    QApplication::setWindowIcon(ApplicationIcon());

    // Slots whose Drive is Hamlib: one worker per controller, started now,
    // shut down (a pending stop delivered) after the window has closed.
    HamlibControllers controllers;
    PcioLink pcio(table.pcio, table.pcioPort);
    ProgramDrives drives(table, *ports, &controllers, &pcio);
    drives.Configure(table);

    TTurndeskSettings settingsDialog(table, links, settingsFile);
    TBtnBottomDlg3 locatorDialog;
    MainWindowServices services;
    services.drives = &drives;
    // A slot's drive changed by OK or Save takes effect at once.
    services.openSettings = [&settingsDialog, &drives, &table](QWidget*, bool hintsOn) {
        settingsDialog.Open(hintsOn);
        drives.Configure(table);
    };
    services.myLocator = [&](QWidget*) { return locatorDialog.RunMyLocator(table, settingsFile); };
    // Made before the window, so that it outlives the window's ticks; it
    // listens once the window is up. Network clients may ask during the
    // close sequence too: RotorCommand then takes stops only.
    NetworkServer network(table, links);
    WebServer web(table, links);
    const PresetList presets = LoadPresets(settingsFile);
    services.presets = presets.presets;
    web.SetPresets(presets.presets);
    TPresetsDialog presetsDialog(settingsFile);
    // Saved presets reach the web page's open pages as they reach the menu.
    services.editPresets = [&presetsDialog, &web](QWidget*) -> std::optional<std::vector<Preset>> {
        if (!presetsDialog.Run()) return std::nullopt;
        web.SetPresets(presetsDialog.Presets());
        return presetsDialog.Presets();
    };
    services.guidePath = FindGuide();
    services.simulatedCard = simulated;
    services.afterTick = [&network] { network.PublishPositions(); };
    TForm1 window(table, *ports, services);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &window, &TForm1::Activate);
    QObject::connect(&settingsInstance, &SingleInstance::ActivationRequested, &window, &TForm1::Activate);
    QObject::connect(&pcio, &PcioLink::StandInAnswered, &window, [&window] {
        std::fprintf(stderr, "zerodida: the rack is served by its stand-in zrk-rack-simulator: SIMULATED RACK\n");
        window.ShowSimulatorMark(QStringLiteral("SIMULATED RACK"),
                                 QStringLiteral("The stand-in zrk-rack-simulator serves the PCIO rack's rotators"));
    });
    MacroServer macros(table, window);
    macros.Export();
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
    // breaks, std::exit, quick_exit) still leaves every line off.
    const ExitSwitchOff exitSwitchOff([&drives, &table] {
        if (const std::string unconfirmed = drives.SwitchAllOff(table); !unconfirmed.empty())
            std::fprintf(stderr, "zerodida: %s\n", unconfirmed.c_str());
    });
    if (links.NetworkControl) {
        QString error;
        if (!network.Start(&error)) {
            std::fprintf(stderr, "zerodida: %s\n", error.toLocal8Bit().constData());
            if (!table.Closing) ShowMessage(&window, MessageKind::Error, kProgramTitle, error);
        }
    }
    // The web page, as the network server; it refuses to start where a
    // login is needed and no password is set.
    if (links.WebControl) {
        QString error;
        if (!web.Start(&error)) {
            std::fprintf(stderr, "zerodida: %s\n", error.toLocal8Bit().constData());
            if (!table.Closing) ShowMessage(&window, MessageKind::Error, kProgramTitle, error);
        }
    }
    // The emulated serial controller, before any message box, as the
    // network server; its link lies in the runtime folder.
    ControllerPort controllerPort(table, links, *runtimeFolder);
    controllerPort.Start();
    // The loggers' UDP links; a problem of theirs is said in a box.
    UdpControlLink udpControl(table, links);
    N1mmRotorLink n1mmRotor(table, links);
    StartLoggerLinks(udpControl, n1mmRotor, table, links, &window);
    if (!settingsRead.ok && !table.Closing)
        ShowMessage(&window, MessageKind::Error, kProgramTitle, QString::fromStdString(settingsRead.message));
    // Said once, at start; the lines stay in the file for the operator to mend.
    if (!presets.problems.empty()) {
        const std::string text = PresetProblemsText(presets.problems);
        std::fprintf(stderr, "zerodida: %s\n", text.c_str());
        if (!table.Closing) ShowMessage(&window, MessageKind::Error, kProgramTitle, QString::fromStdString(text));
    }
    // Said once, when the card is what the run uses. No box once a close
    // signal has come (while the box above waited): it would outlive the
    // window and keep the program from ending.
    if (!portProblem.isEmpty() && drives.CardOnPorts(table)) {
        std::fprintf(stderr, "zerodida: %s\n", portProblem.toLocal8Bit().constData());
        if (!table.Closing) ShowMessage(&window, MessageKind::Error, kProgramTitle, portProblem);
    }
    app.exec();
    return 0;
}

}  // namespace
}  // namespace zrk

int main(int argc, char** argv) { return zrk::Run(argc, argv); }
