// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace zrk {

// The copy that holds the lock listens on a local socket beside it, and a later copy connects
// there and sends "activate", which the holder emits as ActivationRequested. Listen may be called
// only after TakeLock has returned Taken, because it removes the socket file already there.
// ActivatePrevious is for the copy that was refused.
QString SingleInstance::DesktopLockName() {
    // Two X displays each have their own.
    QString d = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (d.isEmpty()) d = qEnvironmentVariable("DISPLAY");
    if (d.isEmpty()) d = QStringLiteral("none");
    // The name becomes part of a file name, so separators must go: ":0" gives "zerodida-_0".
    for (QChar& c : d)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    return QStringLiteral("zerodida-") + d;
}

QString SingleInstance::SettingsLockName(const std::string& settingsFile) {
    // The same file under two spellings (a link, "./") is one file.
    std::string path = settingsFile;
    // realpath fails for a file that does not exist yet, and then the spelling given is hashed.
    // Its buffer comes from malloc, hence the free.
    if (char* real = realpath(settingsFile.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // Sixteen hex digits, the first 8 bytes of the digest, keep the name short; Unix socket paths
    // have a small length limit.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("zerodida-settings-") + QString::fromLatin1(hash);
}

std::string SingleInstance::LockPath(const std::string& runtimeFolder, const QString& lockName) {
    return runtimeFolder + "/" + QFile::encodeName(lockName).toStdString() + ".lock";
}

SingleInstance::SingleInstance(const std::string& runtimeFolder, const QString& lockName, QObject* parent)
    : QObject(parent), lockPath_(LockPath(runtimeFolder, lockName)) {
    const std::string base = runtimeFolder + "/" + QFile::encodeName(lockName).toStdString();
    socketPath_ = QFile::decodeName(QByteArray::fromStdString(base + ".socket"));
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

LockFile::Outcome SingleInstance::TakeLock(std::string& error) { return lock_.Take(lockPath_, 0600, error); }

void SingleInstance::Listen() {
    // The lock is ours, so a socket file left by a copy that died is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("activate")) emit ActivationRequested();
                // Disconnecting also ends the sender's waitForDisconnected.
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::ActivatePrevious() const {
    // Only a socket of this user's, not a link to somewhere else.
    struct stat st {};
    // A missing socket file ends here too.
    if (lstat(QFile::encodeName(socketPath_).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != getuid())
        return false;
    QLocalSocket s;
    s.connectToServer(socketPath_);
    // Only a failed connection gives false from here on; the later waits just limit the delay, to
    // about 2 seconds each. True does not confirm that the other copy acted.
    if (!s.waitForConnected(2000)) return false;
    s.write("activate\n");
    s.waitForBytesWritten(2000);
    s.waitForDisconnected(2000);
    return true;
}

}  // namespace zrk
