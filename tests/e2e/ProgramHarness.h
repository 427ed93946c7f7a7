// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real zerodida in a folder of its own: a copy of the program with
// a settings file beside it, its own runtime folder (so copies in parallel
// tests do not meet), the simulated card's trace on stderr.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <thread>

namespace zrk::test {

struct TraceLine {
    int slot = 0;
    bool brakeReleased = false;
    bool left = false;
    bool right = false;
    double position = 0;
};

class ProgramHarness {
public:
    explicit ProgramHarness(const QString& settings) : settings_(settings) {
        EXPECT_TRUE(dir_.isValid());
        program_ = dir_.filePath("zerodida");
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZERODIDA_PATH), program_));
        QFile ini(dir_.filePath("zerodida.Ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings.toUtf8());
        ini.close();
        QDir(dir_.path()).mkdir("run");
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.insert("ZRK_SIMULATOR_TRACE", "1");
        if (!env_.contains("DISPLAY")) env_.insert("QT_QPA_PLATFORM", "offscreen");
    }
    ~ProgramHarness() {
        for (QProcess* p : {&process_, &second_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment& Env() { return env_; }
    QString Dir() const { return dir_.path(); }
    // The settings file beside the program, and what the test wrote there.
    QString SettingsPath() const { return dir_.filePath("zerodida.Ini"); }
    QString OriginalSettings() const { return settings_; }
    // The settings file as it is now (empty when it cannot be read).
    QString SettingsText() const {
        QFile ini(SettingsPath());
        if (!ini.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(ini.readAll());
    }
    QProcess& Process() { return process_; }

    void Start() { StartIn(process_); }
    // Starts the program through another command, e.g. one that takes
    // privileges away: the command's words, then the program.
    void StartUnder(const QStringList& command) {
        process_.setProcessEnvironment(env_);
        process_.setWorkingDirectory(dir_.path());
        process_.start(command.first(), command.mid(1) << program_);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    void StartIn(QProcess& p) {
        p.setProcessEnvironment(env_);
        p.setWorkingDirectory(dir_.path());
        p.start(program_, {});
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    QProcess& Second() { return second_; }

    // Reads what the program wrote to stderr so far and parses the trace.
    void Collect() {
        stderr_ += QString::fromLocal8Bit(process_.readAllStandardError());
    }
    const QString& Stderr() const { return stderr_; }
    std::vector<TraceLine> Trace() {
        Collect();
        std::vector<TraceLine> out;
        static const QRegularExpression re(
            "simulator: slot=(\\d) brake=(\\w+) left=(\\d) right=(\\d) position=([-0-9.]+)");
        for (auto it = re.globalMatch(stderr_); it.hasNext();) {
            const auto m = it.next();
            out.push_back({m.captured(1).toInt(), m.captured(2) == "released", m.captured(3) == "1",
                           m.captured(4) == "1", m.captured(5).toDouble()});
        }
        return out;
    }
    // Waits, reading the program's output, until the condition holds.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            process_.waitForReadyRead(100);
            Collect();
            if (condition()) return true;
            if (process_.state() == QProcess::NotRunning) return condition();
        }
        return condition();
    }

private:
    QString settings_;
    QTemporaryDir dir_;
    QString program_;
    QProcessEnvironment env_;
    QProcess process_;
    QProcess second_;
    QString stderr_;
};

// Runs a helper program to its end (bounded) and gives its output, or
// nothing when it failed.
inline std::optional<QString> RunCommand(const QString& program, const QStringList& args,
                                         const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Lines of the trace for one slot.
inline std::vector<TraceLine> ForSlot(const std::vector<TraceLine>& trace, int slot) {
    std::vector<TraceLine> out;
    for (const auto& t : trace)
        if (t.slot == slot) out.push_back(t);
    return out;
}

// The simulated card ends with the motor lines off and the brake engaged for
// each of these slots (a slot that never moved has no trace at all).
inline void ExpectEveryLineOff(ProgramHarness& h, std::initializer_list<int> slotNumbers) {
    const auto trace = h.Trace();
    for (int slot : slotNumbers) {
        const auto t = ForSlot(trace, slot);
        if (t.empty()) continue;
        EXPECT_FALSE(t.back().left || t.back().right) << "slot " << slot << "\n" << h.Stderr().toStdString();
        EXPECT_FALSE(t.back().brakeReleased) << "slot " << slot << "\n" << h.Stderr().toStdString();
    }
}

// Waits until the program has served its slots a few times: a move given
// before a slot's first reading is refused.
inline bool WaitUntilServing(ProgramHarness& h) {
    if (!h.WaitFor([&] { return h.Stderr().contains("simulated card stands in"); }, 10000)) return false;
    QThread::msleep(1000);
    return true;
}

// A macro sent over the desktop bus, the way another program steers.
inline bool SendMacroNow(ProgramHarness& h, const QString& macro, int timeoutSeconds = 10) {
    for (int i = 0; i < 50; ++i) {
        QProcess p;
        p.setProcessEnvironment(h.Env());
        p.start("gdbus", {"call", "--session", "--timeout", QString::number(timeoutSeconds), "--dest",
                          "org.zrkrotator.zerodida", "--object-path", "/", "--method",
                          "org.zrkrotator.Dde.Execute", "ZEROdidaServer", macro});
        if (p.waitForFinished(1000 * timeoutSeconds + 5000) && p.exitCode() == 0) return true;
        QThread::msleep(200);
    }
    return false;
}

// The same, once the program serves its slots on the simulated card.
inline bool SendMacro(ProgramHarness& h, const QString& macro) {
    return WaitUntilServing(h) && SendMacroNow(h, macro);
}

// A loopback port that nobody listens on right now.
inline quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Two rotators on the simulated card; slot 1 starts at 144 degrees.
inline QString DemoSettings(const QString& extraGeneral = {}) {
    return QStringLiteral(
               "[General]\nPortAccess=simulated\nSound=0\nShowAzi=1\n%1\n"
               "[Rotor1]\nName=HF beam\nRotationRange=360\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n"
               "[Rotor2]\nName=VHF yagi\nRotationRange=360\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n")
        .arg(extraGeneral);
}

}  // namespace zrk::test
