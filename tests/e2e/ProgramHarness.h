// Runs the real zerodida in a folder of its own: a copy of the program with
// a settings file beside it, its own runtime folder (so copies in parallel
// tests do not meet), the simulated card's trace on stderr.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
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
    explicit ProgramHarness(const QString& settings) {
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
    QProcess& Process() { return process_; }

    void Start() { StartIn(process_); }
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
    QTemporaryDir dir_;
    QString program_;
    QProcessEnvironment env_;
    QProcess process_;
    QProcess second_;
    QString stderr_;
};

// Two rotators on the simulated card; slot 1 starts at 144 degrees.
inline QString DemoSettings(const QString& extraGeneral = {}) {
    return QStringLiteral(
               "[General]\nPortAccess=simulated\nSound=0\nShowAzi=1\n%1\n"
               "[Rotor1]\nName=HF beam\nRotationRange=360\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n"
               "[Rotor2]\nName=VHF yagi\nRotationRange=360\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n")
        .arg(extraGeneral);
}

}  // namespace zrk::test
