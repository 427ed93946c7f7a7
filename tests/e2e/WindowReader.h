// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the real program's window as a screen reader does: an X server of
// the test's own (Xvfb), a session bus of its own whose accessibility bus
// (at-spi) lives in the program's runtime folder, and the window's
// accessible objects (role, text, hint) read over that bus. A label's text
// is its accessible name, its hint (tool tip) its description.
#pragma once

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>

#include <functional>
#include <optional>
#include <vector>

#include "e2e/ProgramHarness.h"

namespace zrk::test {

struct AccessibleObject {
    QString role;
    QString name;
    QString description;
};

class WindowReader {
public:
    // Starts the X server, the session bus and through it the
    // accessibility bus, and points the harness at them; the program is then
    // started with its window on that display. False (and a reason) when
    // Xvfb, dbus-daemon or at-spi are missing here.
    bool Prepare(ProgramHarness& h, QString& why) {
        // Nobody reads what they write on stderr: a full pipe would stop them.
        xserver_.setStandardErrorFile(QProcess::nullDevice());
        bus_.setStandardErrorFile(QProcess::nullDevice());
        xserver_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        if (!xserver_.waitForStarted(10000) || !xserver_.waitForReadyRead(10000)) {
            why = "needs Xvfb";
            return false;
        }
        display_ = ":" + QString::fromLocal8Bit(xserver_.readLine()).trimmed();
        program_ = QDir(h.Dir()).filePath("zerodida");
        // The accessibility bus is started on demand by the session bus,
        // with the session bus's environment: a runtime folder and display
        // of this test keep its socket apart from other tests'.
        QProcessEnvironment busEnv = h.Env();
        busEnv.insert("XDG_RUNTIME_DIR", h.Env().value("XDG_RUNTIME_DIR"));
        busEnv.insert("DISPLAY", display_);
        bus_.setProcessEnvironment(busEnv);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted(10000) || !bus_.waitForReadyRead(10000)) {
            why = "needs dbus-daemon";
            return false;
        }
        busAddress_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
        if (!Connect()) {
            why = "needs the accessibility bus (at-spi2-core)";
            return false;
        }
        h.Env().insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
        h.Env().insert("DISPLAY", display_);
        h.Env().insert("QT_QPA_PLATFORM", "xcb");
        h.Env().insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        return true;
    }
    ~WindowReader() {
        if (a11y_) QDBusConnection::disconnectFromBus(kA11yConnection);
        if (session_) QDBusConnection::disconnectFromBus(kSessionConnection);
        for (QProcess* p : {&bus_, &xserver_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QProcess& XServer() { return xserver_; }

    // The program's accessible objects now; empty until its window is
    // there.
    std::vector<AccessibleObject> Objects() {
        std::vector<AccessibleObject> out;
        if (!Connect()) return out;
        QDBusConnection bus = QDBusConnection(kA11yConnection);
        // Only the program of this harness: an application's description
        // is the path of its executable.
        for (const auto& [service, path] : Children(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
            if (Text(bus, service, path, "Description") == program_) Walk(bus, service, path, out, 0);
        return out;
    }
    // The first object of the role whose name satisfies the test.
    std::optional<AccessibleObject> Find(const QString& role, const std::function<bool(const QString&)>& name) {
        for (const auto& o : Objects())
            if (o.role == role && name(o.name)) return o;
        return std::nullopt;
    }
    // Waits, reading the window every few hundred milliseconds, until the
    // condition holds on what it shows.
    bool WaitFor(ProgramHarness& h, const std::function<bool(const std::vector<AccessibleObject>&)>& condition,
                 int timeoutMs) {
        return h.WaitFor([&] { return condition(Objects()); }, timeoutMs);
    }

private:
    static constexpr char kA11yConnection[] = "zrk-test-a11y";
    static constexpr char kSessionConnection[] = "zrk-test-session";

    bool Connect() {
        if (a11y_) return true;
        if (!session_) {
            QDBusConnection::connectToBus(busAddress_, kSessionConnection);
            session_ = true;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        const QDBusMessage answer = QDBusConnection(kSessionConnection).call(ask, QDBus::Block, 5000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
        const QDBusConnection a11y = QDBusConnection::connectToBus(answer.arguments()[0].toString(), kA11yConnection);
        a11y_ = a11y.isConnected();
        return a11y_;
    }

    static std::vector<std::pair<QString, QString>> Children(const QDBusConnection& bus, const QString& service,
                                                             const QString& path) {
        std::vector<std::pair<QString, QString>> out;
        QDBusMessage ask =
            QDBusMessage::createMethodCall(service, path, "org.a11y.atspi.Accessible", "GetChildren");
        const QDBusMessage answer = bus.call(ask, QDBus::Block, 5000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return out;
        const QDBusArgument list = answer.arguments()[0].value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            out.emplace_back(childService, childPath.path());
        }
        list.endArray();
        return out;
    }

    static QString Text(const QDBusConnection& bus, const QString& service, const QString& path,
                        const QString& property) {
        QDBusMessage ask =
            QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        ask << QStringLiteral("org.a11y.atspi.Accessible") << property;
        const QDBusMessage answer = bus.call(ask, QDBus::Block, 5000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
        return answer.arguments()[0].value<QDBusVariant>().variant().toString();
    }

    static void Walk(const QDBusConnection& bus, const QString& service, const QString& path,
                     std::vector<AccessibleObject>& out, int depth) {
        if (depth > 20) return;
        QDBusMessage ask = QDBusMessage::createMethodCall(service, path, "org.a11y.atspi.Accessible", "GetRoleName");
        const QDBusMessage role = bus.call(ask, QDBus::Block, 5000);
        out.push_back({role.arguments().isEmpty() ? QString() : role.arguments()[0].toString(),
                       Text(bus, service, path, "Name"), Text(bus, service, path, "Description")});
        for (const auto& [childService, childPath] : Children(bus, service, path))
            Walk(bus, childService, childPath, out, depth + 1);
    }

    QProcess xserver_;
    QProcess bus_;
    QString display_;
    QString busAddress_;
    QString program_;
    bool session_ = false;
    bool a11y_ = false;
};

// The heading text of the main window: "-" when it has none.
inline std::optional<QString> HeadingText(const std::vector<AccessibleObject>& objects) {
    for (const auto& o : objects)
        if (o.role == "label" && (o.name.endsWith(QChar(0xB0)) || o.name == "-")) return o.name;
    return std::nullopt;
}

// The hint of a slot's number label ("1" to "4"), which tells why it has no
// heading.
inline QString SlotHint(const std::vector<AccessibleObject>& objects, int slot) {
    for (const auto& o : objects)
        if (o.role == "label" && o.name == QString::number(slot) && !o.description.isEmpty()) return o.description;
    return {};
}

// Whether a label of the program (a message box's text among them) holds
// the text.
inline bool ShowsLabel(const std::vector<AccessibleObject>& objects, const QString& text) {
    for (const auto& o : objects)
        if (o.role == "label" && o.name.contains(text)) return true;
    return false;
}

}  // namespace zrk::test
