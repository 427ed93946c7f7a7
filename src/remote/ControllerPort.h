// SPDX-License-Identifier: GPL-3.0-or-later
// The controller emulation's terminal: a pseudo-terminal that a program
// opens as it would the serial port of a rotator controller, answered by a
// line session (ControllerSession in ControllerEmulation.h) on the program's
// event loop. It never waits: what arrives is answered at once, a read at a
// time, and a reply that the terminal will not take is dropped, as a
// controller's serial line drops what nobody reads.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "control/LinkSettings.h"
#include "control/RotorTable.h"

class QSocketNotifier;

namespace zrk {

class LineSession;

class ControllerPort : public QObject {
    Q_OBJECT

public:
    // Bytes taken from the terminal per turn of the event loop, so that a
    // flood cannot hold up the window or the control tick.
    static constexpr int kReadChunkBytes = 4096;

    // runtimeFolder: the user's runtime folder (RuntimeFolder()), where the
    // link is made; empty for none.
    ControllerPort(RotorTable& table, const LinkSettings& links, std::string runtimeFolder = {},
                   QObject* parent = nullptr);
    ~ControllerPort() override;

    // Opens the terminal for the settings' ControllerEmulation and
    // ControllerEmulationRotor, points the link LinkPath() at it and says
    // both on stderr; does nothing while the emulation is off. The link is
    // made only in a folder of the running user's that nobody else can
    // enter; otherwise the terminal serves without it and stderr says why.
    // Returns false, with the reason in `error`, when it cannot.
    bool Start(QString* error = nullptr);
    // Closes the terminal and removes the link when it still points there.
    void Stop();

    // The terminal's device (/dev/pts/N), empty while closed.
    const std::string& DevicePath() const { return device_; }
    // The stable name of the terminal, <runtime folder>/zrk-rotator/controller,
    // while it points there; empty otherwise.
    const std::string& LinkPath() const { return link_; }

private:
    bool Open(std::string& error);
    // Points <runtime folder>/zrk-rotator/controller at the terminal; false,
    // with the reason in `error`, when it cannot be made safely.
    bool MakeLink(std::string& error);
    void Receive();

    RotorTable& table_;
    const LinkSettings& links_;
    std::string runtimeFolder_;
    int linkFolder_ = -1;      // zrk-rotator in the runtime folder, while the link is there
    int controllerSide_ = -1;  // the master side, read and written here
    int programSide_ = -1;     // the side programs open, held so that it stays up between them
    std::string device_;
    std::string link_;
    std::unique_ptr<LineSession> session_;
    QSocketNotifier* readable_ = nullptr;
    std::string reply_;  // kept to spare an allocation per read
};

}  // namespace zrk
