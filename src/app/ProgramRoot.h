// SPDX-License-Identifier: GPL-3.0-or-later
// The composition root of a run of the program: it owns the rotor table,
// the ports (the card's or the simulated card), the drives (the card on the
// ports or through the PCIO rack, the Hamlib controllers), the heartbeat
// and the links, makes them in the order the program's start needs, and
// gathers the problems of the start for one box over the main window. The
// window is given the heartbeat and knows nothing of how the rest is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/Heartbeat.h"
#include "app/LinkRegistry.h"
#include "app/ProgramLinks.h"
#include "control/LinkSettings.h"
#include "control/RotorTable.h"

class QWidget;

namespace zrk {

class HamlibControllers;
class HardwarePorts;
class PcioLink;
class PortIo;
class ProgramDrives;

class ProgramRoot : public QObject {
    Q_OBJECT

public:
    ProgramRoot();
    ~ProgramRoot() override;

    // The one rotor table of the run; the settings are read into it first.
    RotorTable& Table() { return table_; }
    // The settings of the links, read with the table.
    LinkSettings& Settings() { return settings_; }

    // While the process still holds CAP_SYS_RAWIO and has one thread: takes
    // the card's ports that the settings name (in PCIO mode too, for the
    // fall-back). A problem is kept for the box when the card on the ports
    // is what the run uses.
    void TakeCardPorts();
    // Once the class library runs: the ports of the run (the simulated card
    // for PortAccess=simulated, else the ports taken), the rotor state and
    // the init bytes on them, and the drives: the Hamlib controllers started,
    // the PCIO conversation made, each slot's drive chosen.
    void MakeDrives();
    // The settings may have changed a slot's drive.
    void ConfigureDrives();
    // Every enabled slot's lines off at once; the text naming the peers
    // that did not confirm, empty when all did (or when there are no drives).
    std::string SwitchAllOff();
    // The card's lines off and nothing else (no lock, no allocation): what
    // an abort's signal handler may do.
    void SwitchCardLinesOff();
    Heartbeat& Beat() { return *heartbeat_; }
    // The links of the program's list, told of every beat.
    LinkRegistry& Links() { return links_; }

    // A problem of the start (the settings file, the presets) for the box.
    void AddStartProblem(std::string problem);
    // Once the window is up: makes and starts every link of the program's
    // list that the settings ask for; their problems join the box.
    void StartLinks(const LinkPlace& place);
    // Every problem of the start, one after the other, each naming what it
    // is about; empty when there is none.
    std::string StartProblemsText() const;
    // Once `window` shows on the screen: the problems of the start in one
    // box over it (none when there are none, or once a close has begun).
    void ShowStartProblems(QWidget& window);

    // The end of the run, while the class library still runs: the links
    // stopped, the drives let go, the controllers shut down (a pending stop
    // delivered). Also done by the destructor.
    void StopLinks();
    void LetGoOfDrives();

Q_SIGNALS:
    // The PCIO rack is served by its stand-in, zrk-rack-simulator.
    void RackStandInAnswered();

private:
    RotorTable table_;
    LinkSettings settings_;
    std::unique_ptr<HardwarePorts> cardPorts_;
    std::string cardPortProblem_;
    std::unique_ptr<PortIo> ports_;
    std::unique_ptr<HamlibControllers> controllers_;
    std::unique_ptr<PcioLink> pcio_;
    std::unique_ptr<ProgramDrives> drives_;
    std::unique_ptr<Heartbeat> heartbeat_;
    LinkRegistry links_;
    std::vector<std::string> startProblems_;
    std::vector<std::string> linkProblems_;
};

}  // namespace zrk
