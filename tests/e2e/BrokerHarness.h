// SPDX-License-Identifier: GPL-3.0-or-later
// A real Mosquitto broker for the station bus's tests, in a folder of its
// own on free loopback ports: a password file made with mosquitto_passwd
// (user "zrk" may read and write everything, "viewer" may only read), an
// ACL, a plain listener and a TLS listener whose certificate openssl makes
// for 127.0.0.1. The broker is killed when the harness goes; Restart kills
// it and starts it again on the same ports. Clients are the real
// mosquitto_sub and mosquitto_pub. Used by the tests of the real program
// (tests/e2e) and of the link in the test's own process (tests/remote).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace zrk::test {

class BrokerHarness {
public:
    static constexpr const char* kUser = "zrk";
    static constexpr const char* kPassword = "secret pass";
    static constexpr const char* kViewer = "viewer";
    static constexpr const char* kViewerPassword = "look";

    BrokerHarness() {
        port_ = FreeLoopbackPort();
        tlsPort_ = FreeLoopbackPort();
        while (tlsPort_ == port_) tlsPort_ = FreeLoopbackPort();
        const QString passwd = dir_.filePath("passwd");
        ok_ = Run("mosquitto_passwd", {"-b", "-c", passwd, kUser, kPassword}) &&
              Run("mosquitto_passwd", {"-b", passwd, kViewer, kViewerPassword}) &&
              Run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", dir_.filePath("key.pem"), "-out", CaFile()});
        Write("acl", QStringLiteral("user %1\ntopic readwrite #\nuser %2\ntopic read #\n").arg(kUser, kViewer));
        Write("mosquitto.conf", QStringLiteral("user root\n"
                                               "persistence false\n"
                                               "allow_anonymous false\n"
                                               "password_file %1\n"
                                               "acl_file %2\n"
                                               "listener %3 127.0.0.1\n"
                                               "listener %4 127.0.0.1\n"
                                               "certfile %5\n"
                                               "keyfile %6\n")
                                    .arg(passwd, dir_.filePath("acl"))
                                    .arg(port_)
                                    .arg(tlsPort_)
                                    .arg(CaFile(), dir_.filePath("key.pem")));
        if (ok_) ok_ = Start();
    }
    ~BrokerHarness() {
        for (auto& w : watchers_) End(w->Process());
        End(broker_);
    }

    // The broker runs and takes connections.
    bool Ok() const { return ok_; }
    quint16 Port() const { return port_; }
    quint16 TlsPort() const { return tlsPort_; }
    // The CA of the TLS listener: its own certificate.
    QString CaFile() const { return dir_.filePath("cert.pem"); }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // What the broker said on stderr so far.
    QString Log() const {
        QFile f(dir_.filePath("broker.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    void Kill() { End(broker_); }
    bool Start() {
        broker_.setStandardErrorFile(dir_.filePath("broker.log"), QIODevice::Append);
        broker_.start("mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
        if (!broker_.waitForStarted(10000)) return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (probe.waitForConnected(100)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // mosquitto_pub as user zrk (or `user`/`password`), with `extra` options.
    bool Publish(const QString& topic, const QString& message, const QStringList& extra = {},
                 const QString& user = kUser, const QString& password = kPassword) {
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port_), "-u", user, "-P", password, "-q", "1", "-t", topic};
        // "-n" sends an empty message (and clears a retained one).
        if (!extra.contains("-n")) args << "-m" << message;
        return Run("mosquitto_pub", args + extra);
    }

    // A mosquitto_sub that runs on, printing "topic payload" lines; read
    // them with Lines.
    class Watcher {
    public:
        QStringList Lines() {
            text_ += QString::fromUtf8(process_.readAllStandardOutput());
            return text_.split('\n', Qt::SkipEmptyParts);
        }
        // Waits until a line holds `part`; the line, or nothing.
        std::optional<QString> WaitFor(const std::function<bool(const QString&)>& match, int timeoutMs) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (true) {
                for (const QString& line : Lines())
                    if (match(line)) return line;
                if (std::chrono::steady_clock::now() >= until) return std::nullopt;
                process_.waitForReadyRead(100);
            }
        }
        std::optional<QString> WaitFor(const QString& part, int timeoutMs) {
            return WaitFor([&](const QString& line) { return line.contains(part); }, timeoutMs);
        }
        QProcess& Process() { return process_; }
        // Forgets the lines read so far.
        void Clear() {
            Lines();
            text_.clear();
        }

    private:
        QProcess process_;
        QString text_;
    };

    // Subscribes to `filter` (MQTT 5, as user zrk) until the harness goes;
    // null when mosquitto_sub does not start or subscribe.
    Watcher* Watch(const QString& filter, const QStringList& extra = {}) {
        auto w = std::make_unique<Watcher>();
        w->Process().start("mosquitto_sub", QStringList{"-h", "127.0.0.1", "-p", QString::number(port_), "-u", kUser,
                                                        "-P", kPassword, "-V", "5", "-v", "-t", filter} +
                                                extra);
        if (!w->Process().waitForStarted(10000)) return nullptr;
        // Subscribed once a marker published after the start comes back.
        const QString marker = filter.endsWith('#') ? filter.chopped(1) + "zz-watch" : QString();
        if (!marker.isEmpty()) {
            for (int i = 0; i < 50; ++i) {
                Publish(marker, "x");
                if (w->WaitFor(marker, 200)) break;
            }
        } else {
            QThread::msleep(300);
        }
        watchers_.push_back(std::move(w));
        return watchers_.back().get();
    }

private:
    static quint16 FreeLoopbackPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    bool Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void Write(const QString& name, const QString& text) {
        QFile f(dir_.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    void End(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();
        p.waitForFinished(5000);
    }

    QTemporaryDir dir_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    bool ok_ = false;
    QProcess broker_;
    std::vector<std::unique_ptr<Watcher>> watchers_;
};

}  // namespace zrk::test
