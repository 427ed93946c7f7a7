// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per lock name: the first copy holds a lock file in the
// runtime folder (RuntimeFolder) and listens on a local socket beside it; a
// second copy finds the lock taken, asks the first to come to the front
// through the socket, and ends. Works with and without a session bus. The
// program holds two: one per desktop and one per settings file.
#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "platform/LockFile.h"

class QLocalServer;

namespace zrk {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(const std::string& runtimeFolder, const QString& lockName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. Held: another copy runs (HolderPid names it). Failed:
    // the lock file cannot be used (a symbolic link, another user's), with
    // the reason in `error`.
    LockFile::Outcome TakeLock(std::string& error);
    pid_t HolderPid() const { return lock_.HolderPid(); }
    // The lock file of a lock name, for a start that takes the lock itself
    // before the application object exists.
    static std::string LockPath(const std::string& runtimeFolder, const QString& lockName);
    // With the lock taken (here or by the caller): listens for the requests
    // of later copies.
    void Listen();
    // From a second copy: asks the running one to come to the front.
    // Returns whether it answered.
    bool ActivatePrevious() const;

    // The lock name of a settings file: "zerodida-settings-" and a hash of
    // its path.
    static QString SettingsLockName(const std::string& settingsFile);
    // The lock name of the desktop the program shows on.
    static QString DesktopLockName();

signals:
    void ActivationRequested();

private:
    std::string lockPath_;
    QString socketPath_;
    LockFile lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zrk
