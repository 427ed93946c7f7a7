// SPDX-License-Identifier: GPL-3.0-or-later
// The macro server: other programs on the desktop send a go-to macro as an
// execute on the topic "ZEROdidaServer" of the program's bus service, and
// the server turns every rotor slot whose name holds the macro's three
// letters towards its target, through the main window's go-to entry.
// Exported at "/" with the interface org.zrkrotator.Dde; the interface
// org.zrkrotator.Instance beside it brings the window to the front, for a
// second copy of the program that hands over to this one.
#pragma once

#include <deque>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include "control/RotorTable.h"
#include "remote/MacroTarget.h"

namespace zrk {

inline constexpr char kMacroTopic[] = "ZEROdidaServer";
// The longest execute text taken, in characters; a macro is one short line.
inline constexpr qsizetype kMacroSizeLimit = 64 * 1024;
// Executes that may wait while one is carried out (its message box open);
// further ones are answered with an error at once.
inline constexpr size_t kWaitingExecuteLimit = 16;

class MacroServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zrkrotator.Dde")

public:
    MacroServer(RotorTable& table, MacroTarget& target, QObject* parent = nullptr);

    // Exports the server on the session bus; false without a bus. The
    // service name is claimed separately, at the very start of the program
    // (bus::ClaimServiceName).
    bool Export();
    // Exports the server. Without a session bus there is nothing to tell
    // here (the claim of the service name said so at start); false, with
    // the reason in `error`, when the bus refuses the object.
    bool Start(QString* error);
    // Takes the server off the bus.
    void Stop();

    // Carries out one execute text of the macro topic
    // (ZEROdidaServerExecuteMacro): only while AcceptRemote is on, only its
    // first line, an "Unknown Macro " message for a malformed one. Returns
    // why a named slot was not moved when it had no reading yet (right after
    // start), empty otherwise.
    QString ExecuteMacro(const QString& text);

public Q_SLOTS:
    // An execute transaction. The reply goes out once the macro has been
    // carried out, message boxes included. Executes that arrive meanwhile
    // wait their turn, up to kWaitingExecuteLimit of them. An error answers
    // at once a text over kMacroSizeLimit, one beyond the waiting limit, and
    // every execute once the program is closing.
    Q_SCRIPTABLE void Execute(const QString& topic, const QString& data);
    // Requests and warm links: the macro topic has no items.
    Q_SCRIPTABLE QString Request(const QString& topic, const QString& item);
    Q_SCRIPTABLE void Advise(const QString& topic, const QString& item);
    Q_SCRIPTABLE void Unadvise(const QString& topic, const QString& item);

Q_SIGNALS:
    // Part of the interface; this service never has an advised item.
    Q_SCRIPTABLE void Changed(const QString& topic, const QString& item);

private:
    struct PendingExecute {
        QDBusConnection connection;
        QDBusMessage call;
        QString data;
    };
    void RefuseItem(const QString& topic, const QString& item);
    // Whether an arriving execute is answered with an error, and why.
    bool Refused(const QString& data, QString& why) const;

    RotorTable& table_;
    MacroTarget& target_;
    std::deque<PendingExecute> pending_;
    bool executing_ = false;
    bool exported_ = false;
};

// org.zrkrotator.Instance on the macro server's object.
class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zrkrotator.Instance")

public:
    InstanceAdaptor(QObject* server, MacroTarget& target);

public Q_SLOTS:
    // Brings the main window to the front, restoring it when minimised.
    void Activate();

private:
    MacroTarget& target_;
};

}  // namespace zrk
