// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Calibrate...: the calibration assistant of one slot, a modal
// dialog in three steps: find the stops, take points at known bearings, look
// at the curve. What it shows and does is decided by CalibrationAssistant;
// the dialog only applies it: Save stores the new curve and writes it into
// the settings file (SaveCalibration), Cancel gives the slot back as it was
// and writes nothing. The control tick goes on while it is open; the dialog
// follows the slot on a refresh timer of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QImage>
#include <QTimer>

#include "config/CalibrationAssistant.h"
#include "control/RotorTable.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace zrk {

// What the assistant needs from the rest of the program.
struct CalibrationServices {
    // Where the sun (false) or the moon (true) stands now as seen from the
    // own place; none when that is not known.
    std::function<std::optional<SkySighting>(bool moon)> sky;
    // The folder the call-sign library is looked for in.
    std::string libraryFolder = ".";
};

class TCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    enum Step { StopsStep = 0, BearingsStep = 1, CurveStep = 2 };
    static constexpr int kRefreshMs = 200;
    // The sun and the moon are worked out at every this many refreshes.
    static constexpr int kSkyEveryRefreshes = 5;

    TCalibrationDialog(RotorTable& table, int slot, std::string settingsFile, CalibrationServices services,
                       QWidget* parent = nullptr);
    ~TCalibrationDialog() override;

    // Handlers.
    void FindStopClick(ScaleEnd end);
    void StopClick();
    // A turn button held down, and let go.
    void TurnPress(ScaleEnd towards);
    void TurnRelease();
    void TurnToClick();
    void HereClick();
    void RemoveClick();
    void BackClick();
    void NextClick();
    void SaveClick();
    void CancelClick();
    // Follows the slot: the stop search, the reading, the sun and the moon.
    void Refresh();

    int CurrentStep() const;
    const CalibrationAssistant& Assistant() const { return assistant_; }
    // The picture of the curve step as drawn last.
    const QImage& Picture() const { return picture_; }
    QTimer& RefreshTimer() { return refresh_; }

    // Controls, for the tests and the pictures.
    QLabel* HeaderLabel() const { return header_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* StopLabel(ScaleEnd end) const { return end == ScaleEnd::CounterClockwise ? ccwLabel_ : cwLabel_; }
    QLabel* CentreLabel() const { return centreLabel_; }
    QLabel* SunLabel() const { return sunLabel_; }
    QLabel* MoonLabel() const { return moonLabel_; }
    QLabel* SummaryLabel() const { return summary_; }
    QLabel* SaveTextLabel() const { return saveText_; }
    QLineEdit* KnownEdit() const { return knownEdit_; }
    QLineEdit* TurnToEdit() const { return turnToEdit_; }
    QRadioButton* TypedChoice() const { return typedChoice_; }
    QRadioButton* SunChoice() const { return sunChoice_; }
    QRadioButton* MoonChoice() const { return moonChoice_; }
    QTableWidget* PointsTable() const { return pointsTable_; }
    QPushButton* FindButton(ScaleEnd end) const { return end == ScaleEnd::CounterClockwise ? findCcw_ : findCw_; }
    QPushButton* HereButton() const { return here_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* BackButton() const { return back_; }

    // Asks the operator before a turn to a stop; tests answer it.
    std::function<bool(QWidget*, const QString& question)> confirm;

    // Every way of closing the dialog but Save (Cancel, the window's close,
    // a close signal): as Cancel.
    void reject() override { CancelClick(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildStopsPage();
    QWidget* BuildBearingsPage();
    QWidget* BuildCurvePage();
    void ShowStep(int step);
    void Say(const std::string& text);
    // The list of points, the errors and the picture, after a change.
    void ShowCurve();
    void ShowSearch();
    // Where the sun and the moon stand now.
    void ShowSky();
    // The assistant's own turn (a search or an aiming turn) is under way.
    bool AssistantTurning() const;
    void Finish(bool saved);

    RotorTable& table_;
    const int slot_;
    const std::string settingsFile_;
    CalibrationServices services_;
    CalibrationAssistant assistant_;
    QTimer refresh_{this};
    QImage picture_;
    // An aiming turn of the dialog's own, and the slot's count of commands
    // right after it: another command since means someone else steers.
    bool turnedByUs_ = false;
    uint32_t ourCommands_ = 0;
    bool finished_ = false;
    unsigned refreshes_ = 0;

    QLabel* header_ = nullptr;
    QLabel* stepTitle_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QPushButton* findCcw_ = nullptr;
    QPushButton* findCw_ = nullptr;
    QLabel* ccwLabel_ = nullptr;
    QLabel* cwLabel_ = nullptr;
    QLabel* centreLabel_ = nullptr;

    QPushButton* turnLeft_ = nullptr;
    QPushButton* turnRight_ = nullptr;
    QLineEdit* turnToEdit_ = nullptr;
    QRadioButton* typedChoice_ = nullptr;
    QRadioButton* sunChoice_ = nullptr;
    QRadioButton* moonChoice_ = nullptr;
    QLineEdit* knownEdit_ = nullptr;
    QLabel* sunLabel_ = nullptr;
    QLabel* moonLabel_ = nullptr;
    QPushButton* here_ = nullptr;
    QTableWidget* pointsTable_ = nullptr;
    QPushButton* remove_ = nullptr;

    QLabel* pictureLabel_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* saveText_ = nullptr;
};

// Opens the assistant on `slot` and runs it until Save or Cancel; a slot
// that cannot be calibrated is refused in an error box that says why.
// True when Save wrote the calibration.
bool RunCalibration(QWidget* parent, RotorTable& table, int slot, const std::string& settingsFile,
                    const CalibrationServices& services);

}  // namespace zrk
