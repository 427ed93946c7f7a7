// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopBus.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>

namespace zrk::bus {

// Builds the program's bus name, claims it on the session bus and calls the copy that already
// holds it. The name comes from the executable's file name, so copies started from equally named
// files compete for one name. Claiming and activating both check the bus first, and failures come
// back as return values.
QString ServiceName(const QString& name) {
    // A bus name element holds only [A-Za-z0-9_-], does not begin with a
    // digit, and the whole name is at most 255 characters.
    QString element;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'_' || c == u'-';
        element += allowed ? ch : QChar(u'_');
    }
    // Testing for empty first keeps front() off an empty string; "" becomes "_" and "3d" becomes
    // "_3d".
    if (element.isEmpty() || element.front().isDigit()) element.prepend(u'_');
    // The cut falls at the end, so names that differ only beyond it come out the same.
    return (QString::fromLatin1(kServicePrefix) + element).left(255);
}

QString OwnServiceName() {
    // Only the last suffix is dropped: "a.b.bin" gives "a.b", whose dot then becomes "_".
    return ServiceName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool SessionBusAvailable() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) return true;
    // Only the message is limited to once; the connection is checked on every call.
    static bool told = false;
    if (!told) {
        told = true;
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        std::fprintf(stderr, "%s: no session bus (%s); remote control is unavailable\n", qPrintable(program),
                     qPrintable(bus.lastError().message()));
    }
    return false;
}

NameClaim ClaimServiceName(const QString& serviceName) {
    if (!SessionBusAvailable()) return NameClaim::Unavailable;
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    // Without queueing, a name in use is answered at once; without replacement, a later copy
    // cannot take it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        // Not a sign of another copy: the program runs on, without the name.
        std::fprintf(stderr, "%s: cannot claim %s (%s); remote control is unavailable\n",
                     qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                     qPrintable(serviceName), qPrintable(reply.error().message()));
        return NameClaim::Unavailable;
    }
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? NameClaim::Registered : NameClaim::Taken;
}

bool ActivateRunningCopy(const QString& serviceName, int timeoutMs) {
    if (!SessionBusAvailable()) return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QString::fromLatin1(kObjectPath),
                                                             QString::fromLatin1(kInstanceInterface),
                                                             QStringLiteral("Activate"));
    // Blocks the calling thread for up to timeoutMs; a timeout or an unowned name yields an error
    // message, hence false.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace zrk::bus
