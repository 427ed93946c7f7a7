// SPDX-License-Identifier: GPL-3.0-or-later
// A Wayland compositor of the test's own: weston (Debian's), in a runtime
// folder and with a socket of its own, killed when the test ends. Headless
// by default; its headless backend has no seat, so where a test presses
// keys and title-bar buttons, weston runs as a window of an X server of the
// test's own (Xvfb) and xdotool moves, clicks and types there. Debug mode
// lets weston-debug read the scene graph (each window's place and size, as
// the compositor has them) and weston-screenshooter take pictures.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include "e2e/ProgramHarness.h"

namespace zrk::test {

class Weston {
public:
    struct Options {
        // As a window of an X server, with pointer and keyboard.
        bool withInput = false;
        // The output's scale (whole numbers only in weston), and its size:
        // in device pixels headless, in logical ones as a window of X.
        int scale = 1;
        int width = 1024;
        int height = 768;
        // The compositor's log of every client's requests and events from
        // the start (ProtocolLog).
        bool protocolLog = false;
    };

    // Starts weston and waits for its socket. False, with the reason, when
    // this machine cannot run it.
    bool Start(const Options& options, QString& why) {
        options_ = options;
        if (QStandardPaths::findExecutable("weston").isEmpty()) {
            why = "needs weston";
            return false;
        }
        if (!dir_.isValid()) {
            why = "no temporary folder";
            return false;
        }
        QDir(dir_.path()).mkdir("run");
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.remove("WAYLAND_DISPLAY");
        env_.remove("DISPLAY");
        QStringList args = {"--socket=" + QString(kSocket), "--idle-time=0", "--no-config", "--debug", "--use-pixman",
                            QStringLiteral("--width=%1").arg(options.width),
                            QStringLiteral("--height=%1").arg(options.height),
                            QStringLiteral("--scale=%1").arg(options.scale)};
        if (options.withInput) {
            if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
                why = "needs Xvfb and xdotool";
                return false;
            }
            xserver_.setStandardErrorFile(QProcess::nullDevice());
            xserver_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                    // weston's window there is the output's size times its scale.
                                    QStringLiteral("%1x%2x24")
                                        .arg(options.width * options.scale + 64)
                                        .arg(options.height * options.scale + 64)});
            if (!xserver_.waitForStarted(10000) || !xserver_.waitForReadyRead(10000)) {
                why = "needs Xvfb";
                return false;
            }
            display_ = ":" + QString::fromLocal8Bit(xserver_.readLine()).trimmed();
            env_.insert("DISPLAY", display_);
            args.prepend("--backend=x11-backend.so");
        } else {
            args.prepend("--backend=headless-backend.so");
        }
        weston_.setProcessEnvironment(env_);
        weston_.setProcessChannelMode(QProcess::MergedChannels);
        weston_.setStandardOutputFile(dir_.filePath("weston.log"));
        weston_.start("weston", args);
        if (!weston_.waitForStarted(10000)) {
            why = "weston does not start";
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(Socket())) {
            if (clock.hasExpired(10000) || weston_.state() == QProcess::NotRunning) {
                why = "weston does not open its socket: " + Log();
                return false;
            }
            QThread::msleep(20);
        }
        if (options.protocolLog && !StartProtocolLog()) {
            why = "needs weston-debug";
            return false;
        }
        // Its own clients (the panel, the background) come up beside it.
        QThread::msleep(300);
        return true;
    }
    ~Weston() {
        for (QProcess* p : {&protocol_, &weston_, &xserver_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The socket's path, for the program's WAYLAND_DISPLAY.
    QString Socket() const { return dir_.filePath(QStringLiteral("run/") + kSocket); }
    QString Log() const {
        QFile log(dir_.filePath("weston.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }
    // The program a Wayland client of this compositor only: no X display, no
    // platform named, as on a Wayland desktop.
    void Serve(ProgramHarness& h) const {
        h.Env().remove("QT_QPA_PLATFORM");
        h.Env().remove("DISPLAY");
        h.Env().insert("WAYLAND_DISPLAY", Socket());
        // Under AddressSanitizer: Qt's Wayland platform loads Mesa's renderer
        // for its EGL integration, and Mesa is unloaded before the leak check;
        // only a full stack of its allocations names the library that the
        // suppressions (tests/lsan.supp) know.
        if (h.Env().contains("ASAN_OPTIONS"))
            h.Env().insert("ASAN_OPTIONS", h.Env().value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    }
    // The compositor dies at once.
    void Kill() {
        weston_.kill();
        weston_.waitForFinished(5000);
    }
    bool Running() const { return weston_.state() == QProcess::Running; }

    // The place and size, in the compositor's coordinates, of the shown
    // top-level window with this title: the whole surface (with the title
    // bar that Qt draws) and its opaque part (the window's contents).
    struct View {
        QRect frame;
        QRect content;
    };
    std::optional<View> FindView(const QString& title) {
        const std::optional<QString> graph = Run("weston-debug", {"scene-graph"}, 2000, true);
        if (!graph) return std::nullopt;
        const int at = graph->indexOf("top-level window '" + title + "'");
        if (at < 0) return std::nullopt;
        static const QRegularExpression rect(
            "position: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)\\s*\\n\\s*\\[opaque: \\((-?\\d+), (-?\\d+)\\) "
            "-> \\((-?\\d+), (-?\\d+)\\)\\]");
        const QRegularExpressionMatch m = rect.match(*graph, at);
        if (!m.hasMatch()) return std::nullopt;
        const auto n = [&m](int i) { return m.captured(i).toInt(); };
        return View{QRect(QPoint(n(1), n(2)), QPoint(n(3) - 1, n(4) - 1)),
                    QRect(QPoint(n(5), n(6)), QPoint(n(7) - 1, n(8) - 1))};
    }
    // Waits until the window shows.
    std::optional<View> WaitForView(const QString& title, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(timeoutMs)) {
            if (std::optional<View> v = FindView(title)) return v;
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    // The compositor's log of the protocol (Options::protocolLog).
    QString ProtocolLog() const {
        QFile log(dir_.filePath("protocol.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }

    // The whole output, in device pixels.
    std::optional<QImage> Screenshot() {
        QTemporaryDir into;
        if (!Run("weston-screenshooter", {}, 10000, false, into.path())) return std::nullopt;
        const QStringList shots = QDir(into.path()).entryList({"*.png"});
        if (shots.isEmpty()) return std::nullopt;
        QImage image(QDir(into.path()).filePath(shots.first()));
        if (image.isNull()) return std::nullopt;
        return image;
    }

    // A left click at a point of the compositor's coordinates (withInput).
    // Weston's X11 backend follows the X pointer by its moves, so each click
    // starts from the corner.
    bool Click(QPoint at) {
        const QPoint device = at * options_.scale;
        return Xdotool({"mousemove", "0", "0"}) && Xdotool({"mousemove", QString::number(device.x()),
                                                             QString::number(device.y())}) &&
               Xdotool({"click", "1"});
    }
    // Keys, as xdotool names them ("alt+h", "Return"), or text to type.
    bool Keys(const QStringList& keys) { return Xdotool(QStringList{"key", "--delay", "150"} + keys); }
    bool Type(const QString& text) { return Xdotool({"type", "--delay", "60", text}); }

private:
    static constexpr const char* kSocket = "zrk-test-wayland";

    bool StartProtocolLog() {
        QProcessEnvironment env = env_;
        env.insert("WAYLAND_DISPLAY", Socket());
        protocol_.setProcessEnvironment(env);
        protocol_.setStandardErrorFile(QProcess::nullDevice());
        protocol_.start("weston-debug", {"-o", dir_.filePath("protocol.log"), "proto"});
        return protocol_.waitForStarted(5000);
    }

    bool Xdotool(const QStringList& args) {
        const bool done = Run("xdotool", args, 10000, false).has_value();
        QThread::msleep(150);
        return done;
    }
    // Runs a client of the compositor (or of the X server) to its end, or
    // for `ms` when `untilKilled`; its output.
    std::optional<QString> Run(const QString& program, const QStringList& args, int ms, bool untilKilled,
                               const QString& folder = {}) {
        QProcess p;
        QProcessEnvironment env = env_;
        env.insert("WAYLAND_DISPLAY", Socket());
        p.setProcessEnvironment(env);
        if (!folder.isEmpty()) p.setWorkingDirectory(folder);
        p.start(program, args);
        if (!p.waitForStarted(5000)) return std::nullopt;
        const bool ended = p.waitForFinished(ms);
        if (!ended) {
            p.kill();
            p.waitForFinished(2000);
            if (!untilKilled) return std::nullopt;
        } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    Options options_;
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess weston_;
    QProcess xserver_;
    QProcess protocol_;
    QString display_;
};

}  // namespace zrk::test
