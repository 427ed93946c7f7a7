// SPDX-License-Identifier: GPL-3.0-or-later
// ZRK Rotator installed with `cmake --install` into a temporary prefix, and
// run from there offscreen: it keeps its settings in the user's
// configuration folder and finds its guide in the installed tree, while a
// copy run from a folder of its own keeps using the file beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>
#include <functional>
#include <optional>

#include "Version.h"
#include "support/SignalProcess.h"
#include "config/Settings.h"
#include "control/RotorTable.h"

namespace zrk {
namespace {

// Installs the build once into a temporary prefix shared by the suite, then runs the programs from
// there, each test with a home folder of its own. Most tests go through Help, which shows the
// settings file the program would use, or RunForAWhile, which shows by its error output and exit
// code what it loaded and how it closed. The notice about the simulated card serves as the sign
// that a particular file was read. Since the prefix is shared, a settings file left beside the
// installed program would reach later tests, so SetUp removes it. The last test works the real
// windows through xdotool.
void WriteAll(const QString& path, const QString& text) {
    // A failed assertion here ends just this helper. The failure is recorded, but the calling test
    // carries on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Runs a helper program to its end (bounded) and gives its output, or
// nothing when it failed.
std::optional<QString> RunCommand(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started, so a missing helper gives nothing, just
    // like one that hangs. After kill the second wait collects the process before p is destroyed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The visible windows with exactly this title.
QStringList WindowsNamed(const QString& title) {
    // The name is matched as a regular expression. Without the anchors, windows whose title merely
    // contains this one would be counted too.
    const auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    // Empty output must not be split: that would give a list holding one empty string, which the
    // callers would count as a window.
    return found && !found->isEmpty() ? found->split('\n') : QStringList();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // Counts just its own pauses, so a slow condition, such as one that runs xdotool, stretches
    // the real time beyond timeoutMs. With 10000 the condition is tried 100 times, and once more
    // after the last pause.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (condition()) return true;
        QThread::msleep(100);
    }
    return condition();
}

// Selecting the simulated card makes the program print a notice on standard error. The tests look
// for that notice to tell whether the file with this text was the one loaded.
const QString kSimulatedSettings = QStringLiteral("[General]\nPortAccess=simulated\nSound=0\n[Rotor1]\nName=HF beam\n");

// What a program run printed and how it ended.
struct RunResult {
    QString out;
    QString err;
    // Stays -1 when the program did not end by itself in the normal way, so a check for 0 also
    // rules out a crash or a kill.
    int exitCode = -1;
    // True when the program was still running at the end of the waiting time, false when it ended
    // early of its own accord.
    bool ranUntilSignal = false;
};

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new QTemporaryDir;
        ASSERT_TRUE(prefix_->isValid());
        QProcess install;
        install.start(QStringLiteral(ZRK_CMAKE_COMMAND),
                      {"--install", QStringLiteral(ZRK_BUILD_DIR), "--prefix", prefix_->path()});
        // Fails both on a timeout and when cmake could not be started. The exit code below has a
        // meaning only after this has passed.
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the installed tree from the disk.
        delete prefix_;
        prefix_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Serves as XDG_RUNTIME_DIR, which has to belong to the user alone. That is why its mode
        // is set to 0700 next.
        ASSERT_TRUE(QDir(home_.path()).mkdir("run"));
        ::chmod(QFile::encodeName(home_.filePath("run")).constData(), 0700);
        // Beside-program files of an earlier test are not this test's.
        QFile::remove(InstalledProgram() + ".Ini");
    }

    static QString Prefix() { return prefix_->path(); }
    static QString InstalledProgram() { return prefix_->filePath("bin/zerodida"); }
    QString Home() const { return home_.path(); }
    QString UserSettings() const { return Home() + "/.config/zrk-rotator/zerodida.Ini"; }

    // A clean environment: this test's home, no XDG_CONFIG_HOME, no display.
    QProcessEnvironment Environment() const {
        // Starts from the caller's environment so that PATH and library settings survive. What
        // could lead the program to the real user's settings or desktop is then removed or
        // replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", Home());
        env.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // The settings file that `zerodida --help` names.
    static QString NamedSettingsFile(const QString& help) {
        // The key with its blank is 9 characters long, so mid(9) leaves the path behind it: "
        // settings   /h/zerodida.Ini" gives "/h/zerodida.Ini". Without such a line the result is
        // empty and matches no expected path.
        for (const QString& line : help.split('\n'))
            if (line.trimmed().startsWith("settings ")) return line.trimmed().mid(9).trimmed();
        return {};
    }

    RunResult Help(const QString& program, const QProcessEnvironment& env) const {
        QProcess p;
        p.setProcessEnvironment(env);
        // Runs in the test's home rather than the directory of the test run, so that nothing lying
        // there can influence which file is found.
        p.setWorkingDirectory(Home());
        p.start(program, {"--help"});
        EXPECT_TRUE(p.waitForFinished(30000));
        return {QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError()),
                p.exitCode(), false};
    }

    // Runs the program for a while, then asks it to close with SIGTERM.
    RunResult RunForAWhile(const QString& program, const QProcessEnvironment& env) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Home());
        p.start(program, {});
        EXPECT_TRUE(p.waitForStarted(10000));
        RunResult r;
        r.ranUntilSignal = !p.waitForFinished(2500);
        if (r.ranUntilSignal) {
            SignalProcess(p, SIGTERM);
            if (!p.waitForFinished(20000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    static QTemporaryDir* prefix_;
    QTemporaryDir home_;
};

QTemporaryDir* InstalledTree::prefix_ = nullptr;

TEST_F(InstalledTree, HoldsWhatTheDesktopExpects) {
    for (const char* file :
         {"bin/zerodida", "bin/zrklib", "bin/zrk-rack-simulator", "share/applications/org.zrkrotator.zerodida.desktop",
          "share/metainfo/org.zrkrotator.zerodida.metainfo.xml",
          "share/icons/hicolor/scalable/apps/org.zrkrotator.zerodida.svg",
          "share/icons/hicolor/16x16/apps/org.zrkrotator.zerodida.png",
          "share/icons/hicolor/256x256/apps/org.zrkrotator.zerodida.png", "share/man/man1/zerodida.1.gz",
          "share/man/man1/zrklib.1.gz", "share/man/man1/zrk-rack-simulator.1.gz", "share/zrk-rotator/zerodida-demo.Ini",
          "share/doc/zrk-rotator/copyright", "share/doc/zrk-rotator/changelog.gz"})
        EXPECT_TRUE(QFileInfo::exists(prefix_->filePath(QString::fromLatin1(file)))) << file;
    // Existence alone would not reveal a program installed without its execute permission.
    EXPECT_TRUE(QFileInfo(InstalledProgram()).isExecutable());
}

// The guide is installed whole: every link and picture of its pages and
// chapters leads to a file installed with it.
TEST_F(InstalledTree, EveryLinkOfTheGuideLeadsToAnInstalledFile) {
    const QDir guide(prefix_->filePath(QStringLiteral("share/zrk-rotator/guide")));
    ASSERT_TRUE(guide.exists("index.html"));
    const QRegularExpression html(QStringLiteral(R"re(\b(?:href|src)\s*=\s*"([^"#:]+)[^"]*")re"));
    const QRegularExpression markdown(QStringLiteral(R"re(\]\(([^)#:\s]+)[^)]*\))re"));
    int links = 0;
    for (const QString& page : guide.entryList({QStringLiteral("*.html"), QStringLiteral("*.md")}, QDir::Files)) {
        QFile f(guide.filePath(page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        for (auto it = (page.endsWith(".md") ? markdown : html).globalMatch(text); it.hasNext(); ++links) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFileInfo(guide.filePath(target)).isFile())
                << page.toStdString() << ": " << target.toStdString();
        }
    }
    EXPECT_GT(links, 50);
    for (const char* chapter : {"web-page.md", "network-control.md", "desktop-bus.md", "logger-links.md",
                                "controller-emulation.md", "station-bus.md"})
        EXPECT_TRUE(guide.exists(QString::fromLatin1(chapter))) << chapter;
}

TEST_F(InstalledTree, IconsAreTheGlobeAtTheirSizes) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file =
            prefix_->filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/org.zrkrotator.zerodida.png").arg(size));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        // The PNG header: signature, IHDR with width and height.
        const QByteArray head = f.read(24);
        // Bytes 0 to 7 are the signature, 8 to 11 the length of the first chunk and 12 to 15 its
        // name. Width and height follow at 16 and 20, so 24 bytes are enough.
        ASSERT_EQ(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        const auto be32 = [&](int at) {
            // PNG numbers have the high byte first: 256 is stored as 00 00 01 00, and 1 << 8
            // restores it. The casts matter for 128, whose byte 0x80 would turn negative where
            // char is signed.
            return (uint8_t(head[at]) << 24) | (uint8_t(head[at + 1]) << 16) | (uint8_t(head[at + 2]) << 8) |
                   uint8_t(head[at + 3]);
        };
        EXPECT_EQ(be32(16), static_cast<unsigned>(size));
        EXPECT_EQ(be32(20), static_cast<unsigned>(size));
    }
    // The scalable one: well-formed SVG, square.
    QFile svg(prefix_->filePath("share/icons/hicolor/scalable/apps/org.zrkrotator.zerodida.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    EXPECT_EQ(xml.attributes().value("viewBox"), QStringLiteral("0 0 256 256"));
    while (!xml.atEnd()) xml.readNext();
    // The reader has run through to the end by now, so this covers the whole file. The checks
    // above saw no more than the opening tag.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(InstalledTree, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    QProcessEnvironment env = Environment();
    // Without this variable and without a display, a program that set up its windows before
    // looking at its options would fail to start.
    env.remove("QT_QPA_PLATFORM");
    for (const QString name : {"zerodida", "zrklib", "zrk-rack-simulator"}) {
        SCOPED_TRACE(name.toStdString());
        const QString program = prefix_->filePath("bin/" + name);
        for (const QString option : {"--version", "--help"}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, {option});
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << option.toStdString();
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
            if (option == "--version") {
                // The name has to come first and the version last on the line. What stands between
                // them is left open.
                EXPECT_TRUE(out.startsWith(name + " ")) << out.toStdString();
                EXPECT_TRUE(out.endsWith(QStringLiteral(" %1\n").arg(kVersion))) << out.toStdString();
            } else {
                EXPECT_TRUE(out.startsWith("Usage: ")) << out.toStdString();
            }
        }
    }
}

TEST_F(InstalledTree, InstalledProgramNamesTheUsersFileAndItsOwnGuide) {
    const RunResult help = Help(InstalledProgram(), Environment());
    EXPECT_EQ(NamedSettingsFile(help.out), UserSettings()) << help.out.toStdString();
    const QString guide = Prefix() + "/share/zrk-rotator/guide/index.html";
    // The guide is expected in the installed tree just when the source tree holds a built one.
    // Otherwise this part is passed over.
    if (QFileInfo::exists(QStringLiteral(ZRK_SOURCE_DIR "/docs/guide/index.html"))) {
        EXPECT_TRUE(QFileInfo::exists(guide));
        // The canonical path is compared because the temporary folder may itself be reached
        // through a symbolic link.
        const QString line = QStringLiteral("operator's guide   ") + QFileInfo(guide).canonicalFilePath() + "\n";
        EXPECT_TRUE(help.out.contains(line)) << help.out.toStdString();
    }

    QProcessEnvironment env = Environment();
    // With XDG_CONFIG_HOME set, its folder takes the place of .config in the home. Neither file
    // exists at this point, so the name does not depend on finding one.
    env.insert("XDG_CONFIG_HOME", Home() + "/cfg");
    EXPECT_EQ(NamedSettingsFile(Help(InstalledProgram(), env).out), Home() + "/cfg/zrk-rotator/zerodida.Ini");
}

TEST_F(InstalledTree, RunsWithNoSettingsAnywhereAndMakesTheUsersFolder) {
    const RunResult run = RunForAWhile(InstalledProgram(), Environment());
    EXPECT_TRUE(run.ranUntilSignal) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The defaults: the card, which this test cannot reach.
    EXPECT_FALSE(run.err.contains("simulated card stands in"));
    QFileInfo folder(Home() + "/.config/zrk-rotator");
    EXPECT_TRUE(folder.isDir());
    // Masks out the read permissions of the group and of others: a mode of 0700 gives 0, while
    // 0755 would leave both bits set.
    EXPECT_EQ(QFile::permissions(folder.filePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(QFileInfo::exists(UserSettings())) << "nothing is written at start";
    // Checked after the program has also closed, so the whole run leaves no file in either place.
    EXPECT_FALSE(QFileInfo::exists(InstalledProgram() + ".Ini"));
}

// Two messages wait at start (network control and the card); a close signal
// that comes while the first waits ends the program all the same.
TEST_F(InstalledTree, ACloseSignalWhileMessagesWaitEndsTheProgram) {
    // The address cannot be parsed, which raises the first message. PortAccess is not set, so the
    // card is tried as by default and leads to the second.
    WriteAll(UserSettings(), "[General]\nNetworkControl=1\nNetworkAddress=nowhere\n");
    const RunResult run = RunForAWhile(InstalledProgram(), Environment());
    EXPECT_TRUE(run.ranUntilSignal) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("\"nowhere\" is not an IP address")) << run.err.toStdString();
    // A program stuck in a waiting message would have been killed by RunForAWhile and would show
    // -1.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST_F(InstalledTree, LoadsTheFileInTheUsersFolder) {
    WriteAll(UserSettings(), kSimulatedSettings);
    const RunResult run = RunForAWhile(InstalledProgram(), Environment());
    EXPECT_TRUE(run.ranUntilSignal) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The run without any settings prints no such notice, so its presence here proves that the
    // user's file was read.
    EXPECT_TRUE(run.err.contains("PortAccess=simulated: the simulated card stands in")) << run.err.toStdString();
}

TEST_F(InstalledTree, AFileBesideTheInstalledProgramWins) {
    // The two files contradict each other on purpose: the notice about the simulated card can come
    // just from the one beside the program.
    WriteAll(UserSettings(), "[General]\nPortAccess=hardware\n");
    WriteAll(InstalledProgram() + ".Ini", kSimulatedSettings);
    EXPECT_EQ(NamedSettingsFile(Help(InstalledProgram(), Environment()).out), InstalledProgram() + ".Ini");
    const RunResult run = RunForAWhile(InstalledProgram(), Environment());
    // Removed as soon as the run is over, because the prefix is shared with the other tests.
    QFile::remove(InstalledProgram() + ".Ini");
    EXPECT_TRUE(run.err.contains("simulated card stands in")) << run.err.toStdString();
}

TEST_F(InstalledTree, SettingsSavedForTheInstalledProgramLandInTheUsersFolder) {
    SettingsPlaceChecks checks = SystemSettingsPlaceChecks();
    checks.configHome = (Home() + "/.config").toStdString();
    const std::string file = ResolveSettingsFile(InstalledProgram().toStdString(), checks);
    ASSERT_EQ(file, UserSettings().toStdString());
    ASSERT_TRUE(MakeSettingsFolder(file));
    RotorTable table;
    table.Slot(1).Name = "HF beam";
    table.Slot(1).Enabled = true;
    table.Sound = false;
    LinkSettings links;
    ASSERT_TRUE(SaveSettings(table, links, file).ok);
    ASSERT_TRUE(SaveOwnLocator("JN58TD", file).ok);
    RotorTable loaded;
    LoadSettings(loaded, links, ResolveSettingsFile(InstalledProgram().toStdString(), checks));
    EXPECT_EQ(loaded.Slot(1).Name, "HF beam");
    EXPECT_FALSE(loaded.Sound);
    EXPECT_EQ(loaded.Locator, "JN58TD");
    EXPECT_FALSE(QFileInfo::exists(InstalledProgram() + ".Ini"));
}

// The same program outside an installed tree, in a folder of its own.
TEST_F(InstalledTree, ACopyInAFolderOfItsOwnKeepsTheFileBesideIt) {
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString program = own.filePath("zerodida");
    // Just the executable is copied, so nothing of an installed tree surrounds it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZERODIDA_PATH), program));
    WriteAll(UserSettings(), kSimulatedSettings);  // there, but not for this copy
    EXPECT_EQ(NamedSettingsFile(Help(program, Environment()).out), program + ".Ini");
    const RunResult run = RunForAWhile(program, Environment());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // No file lies beside the copy yet. Had it fallen back on the user's file, the notice would
    // appear here.
    EXPECT_FALSE(run.err.contains("simulated card stands in")) << run.err.toStdString();
    WriteAll(program + ".Ini", kSimulatedSettings);
    // The counterpart to the run above: once the file lies beside the copy, the same program in
    // the same environment does read it.
    EXPECT_TRUE(RunForAWhile(program, Environment()).err.contains("simulated card stands in"));
}

TEST_F(InstalledTree, TheBuildTreeProgramUsesTheFileBesideIt) {
    // The program's path is resolved first, so that the expected name holds even if ZERODIDA_PATH
    // leads through a symbolic link.
    const QString program = QFileInfo(QStringLiteral(ZERODIDA_PATH)).canonicalFilePath();
    EXPECT_EQ(NamedSettingsFile(Help(program, Environment()).out), program + ".Ini");
}

// A folder the user cannot write to, checked by the system itself: a copy of
// the program in a folder of root's, run by an unprivileged user.
TEST_F(InstalledTree, AFolderTheUserCannotWriteToMeansTheUsersFile) {
    // Switching to another user takes root, and root itself can write to nearly any folder, which
    // would make the check meaningless.
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root to run the program as another user";
    QTemporaryDir readOnly;
    ASSERT_TRUE(readOnly.isValid());
    const QString program = readOnly.filePath("zerodida");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZERODIDA_PATH), program));
    // QTemporaryDir makes its folders for the owner alone. 0755 lets the other user enter and read
    // them, but not write.
    for (const QString& path : {readOnly.path(), Home()}) ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(program).constData(), 0755);
    // The unprivileged user reaches the folders on the way there.
    for (QDir up(readOnly.path()); up.cdUp() && !up.isRoot();) {
        struct stat st {};
        ::stat(QFile::encodeName(up.path()).constData(), &st);
        // For a folder, the execute bit for others is the right to pass through it. One closed
        // parent on the way up would stop the program from starting at all, so the test is
        // skipped.
        if ((st.st_mode & 0001) == 0) GTEST_SKIP() << up.path().toStdString() << " is closed to other users";
    }
    QProcess p;
    p.setProcessEnvironment(Environment());
    // The numeric ids need no account of any name. Clearing the groups drops root's supplementary
    // ones, which could otherwise still grant access.
    p.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program, "--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(NamedSettingsFile(QString::fromLocal8Bit(p.readAllStandardOutput())), UserSettings());
}

// Under Xvfb, as an operator would: the installed program starts with no
// settings anywhere, the operator answers the message about the card, opens
// Edit > My Locator, types a locator and ticks "Make New Default"; the file
// appears in the user's configuration folder, and nowhere beside the program.
TEST_F(InstalledTree, MakeNewDefaultWritesTheUsersFile) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    QProcessEnvironment env = Environment();
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    env.remove("QT_QPA_PLATFORM");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(Home());
    program.start(InstalledProgram(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Closed by SIGTERM at the end, and also when a check gives up early.
    struct Stopper {
        QProcess& p;
        void operator()() const {
            if (p.state() == QProcess::NotRunning) return;
            SignalProcess(p, SIGTERM);
            if (!p.waitForFinished(20000)) p.kill();
            p.waitForFinished(5000);
        }
        ~Stopper() { (*this)(); }
    } stop{program};

    // The main window and the message box about the card, under the same
    // title; the box has the focus. There is no window manager.
    ASSERT_TRUE(WaitUntil([&] {
        return WindowsNamed("ZRK Rotator").size() == 2 || program.state() != QProcess::Running;
    }, 20000)) << "no message about the card";
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    const auto box = RunCommand("xdotool", {"getwindowfocus"});
    ASSERT_TRUE(box && WindowsNamed("ZRK Rotator").contains(*box));
    ASSERT_TRUE(RunCommand("xdotool", {"key", "Return"}));
    QString mainWindow;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList windows = WindowsNamed("ZRK Rotator");
        if (windows.size() == 1) mainWindow = windows.front();
        return !mainWindow.isEmpty();
    }, 10000)) << "the message box stayed";

    // The Edit menu, then its item once the menu is up (a window more).
    const QString pid = QString::number(program.processId());
    const auto windowsOfProgram = [&] {
        const auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--pid", pid});
        return found ? found->split('\n').size() : 0;
    };
    const auto withoutMenu = windowsOfProgram();
    ASSERT_TRUE(RunCommand("xdotool", {"windowfocus", "--sync", mainWindow}));
    ASSERT_TRUE(RunCommand("xdotool", {"key", "alt+e"}));
    ASSERT_TRUE(WaitUntil([&] { return windowsOfProgram() > withoutMenu; }, 10000)) << "no Edit menu";
    ASSERT_TRUE(RunCommand("xdotool", {"key", "m"}));
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList windows = WindowsNamed("New Locator");
        if (!windows.isEmpty()) dialog = windows.front();
        return !dialog.isEmpty();
    }, 10000)) << "the New Locator dialog did not open";
    // The locator box has the focus; Tab leads to "Make New Default"; Enter
    // is OK.
    ASSERT_TRUE(RunCommand("xdotool", {"windowfocus", "--sync", dialog}));
    ASSERT_TRUE(RunCommand("xdotool", {"key", "ctrl+a"}));
    ASSERT_TRUE(RunCommand("xdotool", {"type", "--delay", "20", "jn58td"}));
    ASSERT_TRUE(RunCommand("xdotool", {"key", "Tab", "space", "Return"}));
    const bool saved = WaitUntil([&] { return QFileInfo::exists(UserSettings()); }, 10000);
    stop();
    ASSERT_TRUE(saved) << "\"Make New Default\" wrote no " << UserSettings().toStdString() << "\n"
                       << program.readAllStandardError().toStdString();
    QFile file(UserSettings());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("[User]")) << text.toStdString();
    EXPECT_TRUE(text.contains("Locator=JN58TD")) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(InstalledProgram() + ".Ini"));
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace zrk
