// SPDX-License-Identifier: GPL-3.0-or-later
// The start as seen from outside: one program per settings file whatever
// desktop it shows on, a second start that never writes the init bytes, the
// fallback runtime folder of another user, and a program file given
// CAP_SYS_RAWIO run by an unprivileged user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "e2e/ProgramHarness.h"

namespace zrk::test {
namespace {

const QString kInitSettings = DemoSettings(QStringLiteral("Init=128,3"));

bool Started(ProgramHarness& h) {
    return h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000);
}

struct SecondStart {
    const char* name;
    const char* display;  // the second copy's DISPLAY; empty: the first copy's desktop
};

class SecondStartOnTheSameFile : public ::testing::TestWithParam<SecondStart> {};

// The second copy hands over and ends before it touches the card: the
// first copy's init bytes are the only ones the card sees.
TEST_P(SecondStartOnTheSameFile, HandsOverWithoutWritingTheInitBytes) {
    ProgramHarness h(kInitSettings);
    h.Env().remove("DISPLAY");
    h.Env().insert("QT_QPA_PLATFORM", "offscreen");
    h.Start();
    ASSERT_TRUE(Started(h));
    ASSERT_TRUE(h.Stderr().contains("simulator: init byte=128")) << h.Stderr().toStdString();
    if (GetParam().display[0] != '\0') h.Env().insert("DISPLAY", GetParam().display);
    h.StartIn(h.Second());
    ASSERT_TRUE(h.Second().waitForFinished(10000));
    const QString second = QString::fromLocal8Bit(h.Second().readAllStandardError());
    EXPECT_EQ(h.Second().exitCode(), 0) << second.toStdString();
    EXPECT_FALSE(second.contains("simulator:")) << second.toStdString();
    EXPECT_EQ(h.Process().state(), QProcess::Running) << "the first copy runs on";
}

INSTANTIATE_TEST_SUITE_P(Start, SecondStartOnTheSameFile,
                         ::testing::Values(SecondStart{"SameDesktop", ""}, SecondStart{"OtherDisplay", ":77"}),
                         [](const auto& test) { return std::string(test.param.name); });

// When the running copy cannot be reached, the second says which process
// holds the file and ends.
TEST(SecondStart, NamesTheHolderWhenItCannotHandOver) {
    ProgramHarness h(kInitSettings);
    h.Start();
    ASSERT_TRUE(Started(h));
    const QDir run(h.Dir() + QStringLiteral("/run"));
    for (const QString& socket : run.entryList({QStringLiteral("*.socket")}, QDir::System))
        ASSERT_TRUE(QFile::remove(run.filePath(socket)));
    h.StartIn(h.Second());
    ASSERT_TRUE(h.Second().waitForFinished(10000));
    const QString second = QString::fromLocal8Bit(h.Second().readAllStandardError());
    EXPECT_EQ(h.Second().exitCode(), 1);
    EXPECT_TRUE(second.contains(QStringLiteral("is in use by process %1").arg(h.Process().processId())))
        << second.toStdString();
    EXPECT_FALSE(second.contains("simulator:")) << second.toStdString();
}

// Runs a command as the user `uid`; false when the machine cannot switch.
bool RunAs(uid_t uid, const QStringList& command) {
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                                   QStringLiteral("--regid=%1").arg(uid), "--clear-groups"} +
                                           command);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

constexpr uid_t kOtherUser = 65534;  // nobody

bool CanSwitchUsers() { return geteuid() == 0 && RunAs(kOtherUser, {"true"}); }

// Without XDG_RUNTIME_DIR the program looks for its fallback folder in a
// shared temporary folder; one it did not make private for itself is
// refused, and nothing is put into it.
void ExpectFallbackFolderRefused(const std::function<bool(const QString& folder)>& plant) {
    ProgramHarness h(kInitSettings);
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    chmod(QFile::encodeName(shared.path()).constData(), 01777);
    const QString folder = shared.filePath(QStringLiteral("zerodida-%1").arg(getuid()));
    ASSERT_TRUE(plant(folder));
    h.Env().remove("XDG_RUNTIME_DIR");
    h.Env().insert("TMPDIR", shared.path());
    h.Start();
    ASSERT_TRUE(h.Process().waitForFinished(10000));
    h.Collect();
    EXPECT_EQ(h.Process().exitCode(), 1);
    EXPECT_TRUE(h.Stderr().contains("the runtime folder " + folder)) << h.Stderr().toStdString();
    EXPECT_FALSE(h.Stderr().contains("simulator:")) << h.Stderr().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
}

TEST(RuntimeFolder, FallbackMadeByAnotherUserIsRefused) {
    if (!CanSwitchUsers()) GTEST_SKIP() << "cannot switch to another user here";
    ExpectFallbackFolderRefused(
        [](const QString& folder) { return RunAs(kOtherUser, {"mkdir", "-m", "0777", folder}); });
}

TEST(RuntimeFolder, OwnFallbackOpenToOthersIsRefused) {
    ExpectFallbackFolderRefused([](const QString& folder) {
        const QByteArray name = QFile::encodeName(folder);
        return mkdir(name.constData(), 0700) == 0 && chmod(name.constData(), 0777) == 0;
    });
}

// The threads of a running process that hold CAP_SYS_RAWIO in any set.
QStringList ThreadsWithRawIo(qint64 pid) {
    QStringList holders;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"}) {
                if (!line.startsWith(set)) continue;
                const quint64 bits = line.mid(int(std::strlen(set))).trimmed().toULongLong(nullptr, 16);
                if (bits & (quint64{1} << 17)) holders << task + QLatin1Char(' ') + QLatin1String(set);
            }
        }
    }
    return holders;
}

// The program file given CAP_SYS_RAWIO, as the guide advises, started by an
// unprivileged user who names a plugin folder of their own: Qt never looks
// there and no thread of the running program holds the capability.
TEST(RawIoCapability, NoThreadKeepsItAndNoCallerPluginIsLookedFor) {
    if (!CanSwitchUsers()) GTEST_SKIP() << "needs root to give the capability and switch to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString program = dir.filePath(QStringLiteral("zerodida"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZERODIDA_PATH), program));
    QFile ini(dir.filePath(QStringLiteral("zerodida.Ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(kInitSettings.toUtf8());
    ini.close();
    QProcess setcap;
    setcap.start(QStringLiteral("setcap"), {QStringLiteral("cap_sys_rawio+ep"), program});
    if (!setcap.waitForFinished(10000) || setcap.exitCode() != 0)
        GTEST_SKIP() << "setcap is not possible here: " << setcap.readAllStandardError().toStdString();
    const QString plugins = dir.filePath(QStringLiteral("caller-plugins"));
    ASSERT_TRUE(QDir().mkpath(plugins + QStringLiteral("/platforms")));
    const QString run = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(RunAs(kOtherUser, {"mkdir", "-m", "0700", run}) || (QDir().mkdir(run) &&
                chown(QFile::encodeName(run).constData(), kOtherUser, kOtherUser) == 0));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", run);
    env.insert("QT_PLUGIN_PATH", plugins);
    env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", plugins + QStringLiteral("/platforms"));
    env.insert("QT_DEBUG_PLUGINS", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZRK_SIMULATOR_TRACE", "1");
    env.remove("DISPLAY");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kOtherUser),
                                        QStringLiteral("--regid=%1").arg(kOtherUser), "--clear-groups", program,
                                        "-platformpluginpath", plugins});
    ASSERT_TRUE(p.waitForStarted(10000));
    QString err;
    QElapsedTimer wait;
    wait.start();
    while (!err.contains("simulated card stands in") && p.state() == QProcess::Running && wait.elapsed() < 15000) {
        p.waitForReadyRead(200);
        err += QString::fromLocal8Bit(p.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("simulated card stands in")) << err.toStdString();
    // The window is up and the message loop runs: every thread Qt starts
    // has started.
    p.waitForReadyRead(1000);
    err += QString::fromLocal8Bit(p.readAllStandardError());
    const QStringList holders = ThreadsWithRawIo(p.processId());
    EXPECT_TRUE(holders.isEmpty()) << holders.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(err.contains(plugins)) << err.toStdString();
    p.kill();
    p.waitForFinished(5000);
}

}  // namespace
}  // namespace zrk::test
