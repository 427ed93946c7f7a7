// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the controls and menus, the two timers that pace the
// program's heartbeat and the status display, the compass view and the
// go-to entry; it asks for the close sequence and shows it. It dispatches to
// the rotor logic; the logic itself lives in control/, the heartbeat and
// what it drives in app/.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include "config/Presets.h"
#include "control/RotorTable.h"
#include "sky/Sky.h"
#include "remote/MacroTarget.h"
#include "ui/StatusView.h"
#include "ui/TimerPace.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace zrk {

class BodyFollower;
class CompassImage;
class ElevationDial;
class Heartbeat;
class RotorDrives;
class SpinButton;
class TAboutBox;
class TMapWindow;
class StationBoard;

// What the main window needs from the rest of the program beyond the
// heartbeat; empty members mean "not present".
struct MainWindowServices {
    // Opens the settings dialog (modal) with the window's hint state; the
    // window then updates its labels.
    std::function<void(QWidget*, bool hintsOn)> openSettings;
    // Settings > Calibrate...: the calibration assistant of the slot (modal).
    std::function<void(QWidget*, int slot)> calibrate;
    // Runs the New Locator dialog; returns whether the own-locator label is
    // to show the own locator now (false when writing the default failed).
    std::function<bool(QWidget*)> myLocator;
    // The operator's guide to open from Help > Contents.
    QString guidePath;
    // Shown on the toolbar when the simulated card stands in for the card.
    bool simulatedCard = false;
    // The presets of the Presets menu, as the settings file holds them.
    std::vector<Preset> presets;
    // Runs the Edit presets dialog (modal); the presets when they were
    // saved, nothing otherwise.
    std::function<std::optional<std::vector<Preset>>(QWidget*)> editPresets;
    // The time for following the sun or the moon, in seconds since 1970
    // (UTC); none: the system's clock.
    std::function<double()> clock;
    // Where the map's coastlines are read from; empty: the packaged data set.
    QString mapDataFolder;
    // Where a problem of the window's creation goes (a link the drives
    // could not open): the one box of the start's problems. None: a box of
    // its own, at once.
    std::function<void(const std::string&)> startProblem;
    // The other copies on the station bus, whose beams the map draws; none
    // for a run without them.
    const StationBoard* stations = nullptr;
};

class TForm1 : public QMainWindow, public MacroTarget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 346;
    static constexpr int kDesignHeight = 296;

    // heartbeat: the program's, with the rotor table and the slots' drives;
    // Timer1 paces it.
    explicit TForm1(Heartbeat& heartbeat, MainWindowServices services = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Window creation: face, labels, PCIO link, timers on.
    void FormCreate();

    // MacroTarget
    void SelectRotor(int slot) override;
    void SetEntryText(const QString& text) override;
    // A macro's go-to: as Button5Click, but a refusal stays silent.
    void GoToEntry() override { RunGoTo(false); }
    void Activate() override;
    // The red mark on the toolbar that says what stands in for the
    // hardware ("SIMULATED CARD", "SIMULATED RACK").
    void ShowSimulatorMark(const QString& text, const QString& toolTip);

    // Handlers, named after their controls.
    void Timer1Timer();
    void Timer2Timer();
    void Button1Click();  // L
    void Button2Click();  // STOP
    void Button3Click();  // R
    void Button5Click();  // GoTo
    void SpinButton1DownClick();
    void SpinButton1UpClick();
    void SpeedButton1Click();
    void ShowIO1Click();
    void ShowHints1Click();
    void AlwaysonTop1Click();
    void Defaults1Click();
    void Calibrate1Click();
    void Contents1Click();
    void About1Click();
    void MyLocator1Click();
    // Edit > Map: opens the great-circle map (created at the first use).
    void Map1Click();
    // A press on the map at the bearing: as a compass shot released there.
    void MapPress(int bearing);
    void Image2MouseDown(int x, int y);
    void Image2MouseMove(int x, int y);
    void Image2MouseUp(int x, int y);
    // Presets menu: preset `index` (from 0) through the go-to entry; Edit presets.
    void PresetClick(size_t index);
    void EditPresets1Click();
    // Follow Sun, Follow Moon, Follow Off: the selected slot (and the
    // elevation slot paired with it) follows the body, or nothing does.
    void FollowSun1Click() { StartFollowing(Body::Sun); }
    void FollowMoon1Click() { StartFollowing(Body::Moon); }
    void FollowOff1Click();

    // Compass drawing, done by the compass view Image2.
    void DrawSolidLine(int16_t azimuth);
    void DrawDotLineAngle(int16_t azimuth);
    void DrawDotLine(int16_t x, int16_t y);

    // Asks for the close sequence (Quit, window close, a signal).
    void RequestClose();
    bool CloseSequenceDone() const { return closeDone_; }

    // The Presets menu lists these, the first nine with Ctrl+1 to Ctrl+9.
    void SetPresets(std::vector<Preset> presets);
    // A line in the status area at the foot of the window.
    void ShowStatus(const QString& text);
    QString StatusText() const;
    // Which body the slots follow, if any.
    std::optional<Body> Following() const;

    // Window state; the controls themselves are found by their design names.
    bool ShowIO() const { return showIO_; }
    bool HintsOn() const { return hintsOn_; }
    int16_t LastHeading() const { return status_.lastHeading; }
    bool IndicatorFresh(int slot) const { return status_.indicators[static_cast<size_t>(slot - 1)].fresh; }
    bool Closing() const { return table_.Closing; }
    uint8_t CloseWait() const;
    // The map window; null until it was first opened.
    TMapWindow* MapWindow() const { return Map1Window_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    QLabel* SlotLabel(int slot) const { return slotLabels_[static_cast<size_t>(slot - 1)]; }
    // Label6 and Label7: the number and name of the selected slot, set
    // whenever the slot or its name changes (never while painting).
    void ShowSelectedName();
    // The compass's marks at the selected slot's stops.
    void ShowStops();
    // The elevation dial: shown with the elevation of the selected slot's
    // elevation partner, hidden when it has none.
    void ShowElevation();
    // Puts a refresh of the status display on the controls.
    void ShowStatusView(const StatusView& view);
    // The next refresh shows the slot's state again, on the buttons too.
    void ClearIndicator(int slot) { status_.indicators[static_cast<size_t>(slot - 1)].fresh = false; }
    // The sign of a go-to that moves nothing: a beep (with Sound on), the
    // reason as the entry's hint, shown at once; none for an empty reason.
    void ShowGoToProblem(const QString& problem);
    // The go-to's line in the status area, until the next command.
    void ShowGoToLine(const QString& line);
    // Another command: the go-to's line, if the status area still shows it, goes.
    void EndGoToLine();
    // At each refresh: the go-to's line goes once its slot was given
    // another command from elsewhere.
    void CheckGoToLine();
    // The go-to entry; the operator's own go-to shows why it moves nothing.
    void RunGoTo(bool operatorAsked);
    void Command(uint8_t code, uint16_t value);
    void StartFollowing(Body body);
    // After each control tick: the follower steers, or says why it ended.
    void StepFollowing();
    // At each refresh: where the body is, and when it rises and sets.
    void ShowFollowing();
    void CheckFollowItem();
    // The end of the close sequence: every line off, the links closed, what
    // was not confirmed said, the window closed.
    void FinishClose();
    // Why the slot has no heading, as its drive tells; null while it has one.
    QString DriveProblem(int slot) const;
    // The end of a compass shot at the azimuth: the entry box, the move with
    // AutoRotate, the slot's indicator refreshed.
    void FinishShot(int16_t shot);
    // The beams and own locator to the map, when it is open.
    void RefreshMap();
    // The presets' marks on the map, worked out again when the presets, the
    // own locator or the library switch changed since the last time.
    void UpdateMapMarks(bool presetsChanged);

    Heartbeat& heartbeat_;
    RotorTable& table_;
    RotorDrives& drives_;
    MainWindowServices services_;

    // The three result variables every RotorCommand call of the window passes.
    int16_t Result_ = 0;
    uint16_t OutByte_ = 0;
    uint16_t InByte_ = 0;

    bool showIO_ = false;
    bool hintsOn_ = false;
    bool closeDone_ = false;

    // Status display: LastHeading, IndicatorFresh and IndicatorMoving.
    StatusMarks status_;

    // Children of the window, so that they are found by name like its controls.
    QTimer Timer1_{this};
    // Monotonic time since the last control tick began: after the program
    // stood still the tick counts the periods that went by.
    QElapsedTimer sinceLastTick_;
    TimerPace tickPace_;
    QTimer Timer2_{this};
    // Timer2 keeps to its 500 ms on average (statusDue_ the moments of that
    // schedule), each refresh moved to the middle between the two ticks
    // nearest it, so that it never delays one.
    TimerPace statusPace_;
    std::optional<TimerPace::Clock::time_point> statusDue_;

    QWidget* central_ = nullptr;
    QToolButton* SpeedButton1_ = nullptr;
    QToolButton* SpeedButton2_ = nullptr;
    QToolButton* SpeedButton3_ = nullptr;
    QToolButton* SpeedButton4_ = nullptr;
    QToolButton* SpeedButton5_ = nullptr;
    QToolButton* SpeedButton6_ = nullptr;
    QButtonGroup* turnGroup_ = nullptr;
    std::array<QLabel*, kSlotCount> slotLabels_{};
    QLabel* Label5_ = nullptr;
    QLabel* Label6_ = nullptr;
    QLabel* Label7_ = nullptr;
    QLabel* Label8_ = nullptr;
    QLabel* Label14_ = nullptr;
    QLabel* Label15_ = nullptr;
    QLabel* simulatorMark_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    CompassImage* Image2_ = nullptr;
    ElevationDial* elevationDial_ = nullptr;
    SpinButton* SpinButton1_ = nullptr;
    QLineEdit* Edit1_ = nullptr;
    QString entryHint_;  // Edit1's own hint, back after a go-to that moves
    QString goToLine_;   // what the status area said after the last go-to
    int goToSlot_ = 0;   // the slot it turned; 0: no go-to line
    uint32_t goToCommands_ = 0;  // that slot's count of commands after the go-to
    QPushButton* Button5_ = nullptr;
    QPushButton* Button6_ = nullptr;
    QAction* AlwaysonTop1_ = nullptr;
    QAction* ShowIO1_ = nullptr;
    QAction* ShowHints1_ = nullptr;
    QMenu* Presets1_ = nullptr;
    QAction* EditPresets1_ = nullptr;
    std::vector<Preset> presets_;
    std::vector<QAction*> presetActions_;
    QActionGroup* followGroup_ = nullptr;
    QAction* FollowSun1_ = nullptr;
    QAction* FollowMoon1_ = nullptr;
    QAction* FollowOff1_ = nullptr;
    std::unique_ptr<BodyFollower> follower_;
    int16_t followMark_ = 1000;  // azimuth of the compass's target line while following
    TAboutBox* AboutBox_ = nullptr;
    TMapWindow* Map1Window_ = nullptr;
    // The station view's version the map shows.
    uint64_t othersVersion_ = 0;
    // The station of the last go-to by locator or call, for the map.
    std::string stationLocator_;
    std::string marksLocator_;  // the own locator the map's marks were worked out for
    bool marksUseLibrary_ = false;
    bool stationLongPath_ = false;
};

}  // namespace zrk
