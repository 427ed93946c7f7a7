// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/MacroServer.h"

#include <string>

#include "platform/DesktopBus.h"
#include "platform/MessageBox.h"
#include "remote/Macro.h"

namespace zrk {
namespace {

// The longest part of a received line that the "Unknown Macro " box quotes:
// a client may send megabytes, and the box is for the operator to read.
constexpr qsizetype kQuotedLineLimit = 255;

QString ClosingText() { return QStringLiteral("the program is closing"); }

}  // namespace

MacroServer::MacroServer(RotorTable& table, MacroTarget& target, QObject* parent)
    : QObject(parent), table_(table), target_(target) {
    new InstanceAdaptor(this, target);
}

bool MacroServer::Export() {
    if (!bus::SessionBusAvailable()) return false;
    exported_ = QDBusConnection::sessionBus().registerObject(
        QString::fromLatin1(bus::kObjectPath), this,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
            QDBusConnection::ExportAdaptors);
    return exported_;
}

bool MacroServer::Start(QString* error) {
    if (!bus::SessionBusAvailable() || Export()) return true;
    if (error) {
        const QString why = QDBusConnection::sessionBus().lastError().message();
        *error = QStringLiteral("Desktop bus: the macro server cannot be offered at %1 on the session bus%2.")
                     .arg(QString::fromLatin1(bus::kObjectPath), why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return false;
}

void MacroServer::Stop() {
    if (exported_) QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(bus::kObjectPath));
    exported_ = false;
}

QString MacroServer::ExecuteMacro(const QString& text) {
    if (text.isEmpty()) return {};  // no line at all
    if (!table_.AcceptRemote) return {};
    // A box now would outlive the main window and keep the program running.
    if (table_.Closing) return {};

    const std::string received = text.toStdString();
    const std::string_view line = FirstLine(received);
    const std::optional<Macro> macro = ParseMacro(line);
    if (!macro) {
        const QString quoted = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        ShowMessage(nullptr, MessageKind::Information, kProgramTitle,
                    QStringLiteral("Unknown Macro ") + quoted.left(kQuotedLineLimit));
        return {};
    }
    const QString target = QString::fromStdString(macro->target);
    QString notMoved;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Each name is looked at when its turn comes: a message box of an
        // earlier slot's go-to entry lets the operator edit the settings.
        if (!NameHoldsFragment(table_.Slot(slot).Name, macro->fragment)) continue;
        // Right after start a slot has no heading to start from: the go-to
        // entry's move is refused, and the caller is told.
        const RotorSlot& s = table_.Slot(slot);
        if (s.Enabled && !s.HasReading) {
            if (!notMoved.isEmpty()) notMoved += QStringLiteral("; ");
            notMoved += QStringLiteral("rotor slot %1 has no reading yet: not moved").arg(slot);
        }
        target_.SelectRotor(slot);
        target_.SetEntryText(target);
        target_.GoToEntry();
    }
    return notMoved;
}

void MacroServer::Execute(const QString& topic, const QString& data) {
    if (!bus::SameName(topic, QString::fromLatin1(kMacroTopic))) {
        sendErrorReply(QString::fromLatin1(bus::kNotProcessedError),
                       QStringLiteral("topic \"%1\" is not served").arg(topic));
        return;
    }
    if (QString why; Refused(data, why)) {
        sendErrorReply(QString::fromLatin1(bus::kNotProcessedError), why);
        return;
    }
    setDelayedReply(true);
    pending_.push_back({connection(), message(), data});
    // A message box of a macro runs an event loop, in which the next execute
    // may arrive: it waits here instead of opening a box inside the box.
    if (executing_) return;
    executing_ = true;
    while (!pending_.empty()) {
        PendingExecute next = std::move(pending_.front());
        pending_.pop_front();
        // Closing began while this one waited (a close signal during a box).
        if (table_.Closing) {
            next.connection.send(next.call.createErrorReply(QString::fromLatin1(bus::kNotProcessedError),
                                                            ClosingText()));
            continue;
        }
        const QString notMoved = ExecuteMacro(next.data);
        next.connection.send(notMoved.isEmpty()
                                 ? next.call.createReply()
                                 : next.call.createErrorReply(QString::fromLatin1(bus::kNotProcessedError), notMoved));
    }
    executing_ = false;
}

QString MacroServer::Request(const QString& topic, const QString& item) {
    RefuseItem(topic, item);
    return {};
}

void MacroServer::Advise(const QString& topic, const QString& item) { RefuseItem(topic, item); }

void MacroServer::Unadvise(const QString& topic, const QString& item) { RefuseItem(topic, item); }

bool MacroServer::Refused(const QString& data, QString& why) const {
    if (table_.Closing) why = ClosingText();
    else if (data.size() > kMacroSizeLimit)
        why = QStringLiteral("a macro is at most %1 characters long").arg(kMacroSizeLimit);
    else if (executing_ && pending_.size() >= kWaitingExecuteLimit)
        why = QStringLiteral("%1 executes are already waiting; try again later").arg(kWaitingExecuteLimit);
    return !why.isEmpty();
}

void MacroServer::RefuseItem(const QString& topic, const QString& item) {
    sendErrorReply(QString::fromLatin1(bus::kNotProcessedError),
                   QStringLiteral("no item \"%1\" on topic \"%2\"").arg(item, topic));
}

InstanceAdaptor::InstanceAdaptor(QObject* server, MacroTarget& target)
    : QDBusAbstractAdaptor(server), target_(target) {}

void InstanceAdaptor::Activate() { target_.Activate(); }

}  // namespace zrk
