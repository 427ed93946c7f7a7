// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zrk {
namespace {

QString RuntimeDir() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        dir = QDir::tempPath() + QStringLiteral("/zerodida-") + QString::number(getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir;
}

// The desktop the copy runs on, so that two X displays each have their own.
QString DesktopName() {
    QString d = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (d.isEmpty()) d = qEnvironmentVariable("DISPLAY");
    if (d.isEmpty()) d = QStringLiteral("none");
    for (QChar& c : d)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    return d;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programName, QObject* parent) : QObject(parent) {
    const QString base = RuntimeDir() + QLatin1Char('/') + programName + QLatin1Char('-') + DesktopName();
    lockPath_ = base + QStringLiteral(".lock");
    socketPath_ = base + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) close(lockFd_);
}

bool SingleInstance::BecomePrimary() {
    lockFd_ = open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return true;  // no lock to be had: run rather than refuse to start
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    // The lock is ours, so a socket file left by a copy that died is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("activate")) emit ActivationRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

bool SingleInstance::ActivatePrevious() const {
    QLocalSocket s;
    s.connectToServer(socketPath_);
    if (!s.waitForConnected(2000)) return false;
    s.write("activate\n");
    s.waitForBytesWritten(2000);
    s.waitForDisconnected(2000);
    return true;
}

}  // namespace zrk
