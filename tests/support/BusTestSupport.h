// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests on a private session bus: waiting while the event loop
// runs, and gdbus as the real client from another process.
#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace zrk::test {

// Runs the event loop until done() holds or ms have passed; returns done().
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.hasExpired(ms)) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    return done();
}

// Runs the event loop for ms.
inline void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A string in GVariant text form, as gdbus reads its arguments.
inline QString GVariantText(const QString& s) {
    QString out = QStringLiteral("'");
    for (const QChar ch : s) {
        if (ch == u'\'' || ch == u'\\') {
            out += u'\\';
            out += ch;
        } else if (ch.unicode() < 0x20) out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
        else out += ch;
    }
    return out + u'\'';
}

// One `gdbus call` on the session bus, run while the event loop goes on.
class GdbusCall {
public:
    GdbusCall(const QString& service, const QString& method, const QStringList& stringArguments) {
        QStringList args{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), service,
                         QStringLiteral("--object-path"), QStringLiteral("/"), QStringLiteral("--method"), method};
        for (const QString& a : stringArguments) args << GVariantText(a);
        process_.start(QStringLiteral("gdbus"), args);
        process_.waitForStarted();
    }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // Waits (event loop running) for the call to end; false on time-out.
    bool Finish(int ms = 10000) {
        return WaitFor([this] { return !Running(); }, ms);
    }
    int ExitCode() const { return process_.exitCode(); }
    QString Output() { return out_ += QString::fromUtf8(process_.readAllStandardOutput()); }
    QString Errors() { return err_ += QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString out_, err_;
};

// Runs one gdbus call to the end; the event loop runs meanwhile.
struct GdbusResult {
    int exitCode;
    QString output;
    QString errors;
};
inline GdbusResult Gdbus(const QString& service, const QString& method, const QStringList& args) {
    GdbusCall call(service, method, args);
    if (!call.Finish()) return {-1, {}, QStringLiteral("gdbus did not end")};
    return {call.ExitCode(), call.Output(), call.Errors()};
}

// The process id of the owner of a bus name, 0 when it has none.
inline uint BusPid(const QString& name) {
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

}  // namespace zrk::test
