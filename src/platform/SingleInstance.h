// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per user and desktop. The first copy holds a lock file and
// listens on a local socket beside it; a second copy finds the lock taken,
// asks the first to come to the front through the socket, and ends. Works
// with and without a session bus. Both live in $XDG_RUNTIME_DIR.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zrk {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy; it then listens for requests.
    bool BecomePrimary();
    // From a second copy: asks the running one to come to the front.
    // Returns whether it answered.
    bool ActivatePrevious() const;

signals:
    void ActivationRequested();

private:
    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace zrk
