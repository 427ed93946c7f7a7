// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/CalibrationDialog.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/CalibrationPlot.h"
#include "config/DialogParts.h"
#include "config/Settings.h"
#include "control/CalibrationPoints.h"
#include "control/Steering.h"
#include "platform/MessageBox.h"

namespace zrk {
namespace {

constexpr int kPictureWidth = 560;
constexpr int kPictureHeight = 330;

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Deg(double degrees) { return Text(DegreesText(degrees)) + QChar(0xB0); }

QLabel* Wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// A yes-or-no question in a box; Yes is not the default answer.
bool AskInABox(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, kProgramTitle, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

TCalibrationDialog::TCalibrationDialog(RotorTable& table, int slot, std::string settingsFile,
                                       CalibrationServices services, QWidget* parent)
    : QDialog(parent),
      table_(table),
      slot_(slot),
      settingsFile_(std::move(settingsFile)),
      services_(std::move(services)),
      assistant_(table, slot) {
    confirm = AskInABox;
    setObjectName(QStringLiteral("CalibrationDialog"));
    setWindowTitle(QStringLiteral("Calibrate Rotator %1").arg(slot_));

    auto* layout = new QVBoxLayout(this);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("Header"));
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    layout->addWidget(header_);
    stepTitle_ = new QLabel(this);
    stepTitle_->setFont(bold);
    layout->addWidget(stepTitle_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(BuildStopsPage());
    pages_->addWidget(BuildBearingsPage());
    pages_->addWidget(BuildCurvePage());
    layout->addWidget(pages_, 1);

    status_ = Wrapped(QString(), this);
    status_->setObjectName(QStringLiteral("Status"));
    status_->setMinimumHeight(status_->fontMetrics().height() * 2);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    stop_ = Button(QStringLiteral("STOP"), "StopButton", this);
    stop_->setToolTip(QStringLiteral("Stop the rotator at once (Escape too)"));
    back_ = Button(QStringLiteral("< &Back"), "BackButton", this);
    next_ = Button(QStringLiteral("&Next >"), "NextButton", this);
    save_ = Button(QStringLiteral("&Save"), "SaveButton", this);
    save_->setToolTip(QStringLiteral("Use the new curve and write it into the settings file"));
    cancel_ = Button(QStringLiteral("Cancel"), "CancelButton", this);
    cancel_->setToolTip(QStringLiteral("Give the rotator back its curve as it was; nothing is written"));
    buttons->addWidget(stop_);
    buttons->addStretch(1);
    for (QPushButton* b : {back_, next_, save_, cancel_}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(stop_, &QPushButton::clicked, this, &TCalibrationDialog::StopClick);
    connect(back_, &QPushButton::clicked, this, &TCalibrationDialog::BackClick);
    connect(next_, &QPushButton::clicked, this, &TCalibrationDialog::NextClick);
    connect(save_, &QPushButton::clicked, this, &TCalibrationDialog::SaveClick);
    connect(cancel_, &QPushButton::clicked, this, &TCalibrationDialog::CancelClick);

    connect(&refresh_, &QTimer::timeout, this, &TCalibrationDialog::Refresh);
    refresh_.start(kRefreshMs);
    ShowStep(StopsStep);
    ShowSearch();
    ShowCurve();
    Refresh();
}

TCalibrationDialog::~TCalibrationDialog() = default;

QWidget* TCalibrationDialog::BuildStopsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const bool elevation = CalibratesElevation(table_.Slot(slot_));
    layout->addWidget(Wrapped(
        QStringLiteral("The rotator is turned against each of its mechanical stops; the reading where it stands "
                       "still becomes MinInput or MaxInput, the ends of the new curve. The turn keeps to the move "
                       "rules: the lock, MaxTurnTime and the stall watch, which ends it once the reading stands "
                       "still. STOP or Escape ends it at once."),
        page));
    auto* row = new QHBoxLayout;
    findCcw_ = Button(elevation ? QStringLiteral("Find the lower stop") : QStringLiteral("Find the counter-clockwise stop"),
                      "FindCcwButton", page);
    findCw_ = Button(elevation ? QStringLiteral("Find the upper stop") : QStringLiteral("Find the clockwise stop"),
                     "FindCwButton", page);
    row->addWidget(findCcw_);
    row->addWidget(findCw_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(findCcw_, &QPushButton::clicked, this, [this] { FindStopClick(ScaleEnd::CounterClockwise); });
    connect(findCw_, &QPushButton::clicked, this, [this] { FindStopClick(ScaleEnd::Clockwise); });
    ccwLabel_ = Wrapped(QString(), page);
    cwLabel_ = Wrapped(QString(), page);
    centreLabel_ = Wrapped(QString(), page);
    for (QLabel* l : {ccwLabel_, cwLabel_, centreLabel_}) layout->addWidget(l);
    layout->addStretch(1);
    return page;
}

QWidget* TCalibrationDialog::BuildBearingsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const bool elevation = CalibratesElevation(table_.Slot(slot_));
    layout->addWidget(Wrapped(
        elevation ? QStringLiteral("Aim the antenna at something whose elevation you know and press Here: the "
                                   "reading then and that elevation make a point of the new curve.")
                  : QStringLiteral("Aim the antenna at something whose bearing you know and press Here: the reading "
                                   "then and that bearing make a point of the new curve. Three or more points spread "
                                   "over the range are best."),
        page));

    auto* turn = new QHBoxLayout;
    turnLeft_ = Button(elevation ? QStringLiteral("Down") : QStringLiteral("L"), "TurnLeftButton", page);
    turnLeft_->setToolTip(QStringLiteral("Turns while held down"));
    turnRight_ = Button(elevation ? QStringLiteral("Up") : QStringLiteral("R"), "TurnRightButton", page);
    turnRight_->setToolTip(QStringLiteral("Turns while held down"));
    turnToEdit_ = new QLineEdit(page);
    turnToEdit_->setObjectName(QStringLiteral("TurnToEdit"));
    turnToEdit_->setMaxLength(15);
    turnToEdit_->setToolTip(QStringLiteral("Degrees, a locator or a call, by the curve the rotator has now"));
    auto* go = Button(QStringLiteral("Turn to"), "TurnToButton", page);
    turn->addWidget(turnLeft_);
    turn->addWidget(turnRight_);
    turn->addSpacing(16);
    turn->addWidget(go);
    turn->addWidget(turnToEdit_);
    turn->addStretch(1);
    layout->addLayout(turn);
    connect(turnLeft_, &QPushButton::pressed, this, [this] { TurnPress(ScaleEnd::CounterClockwise); });
    connect(turnRight_, &QPushButton::pressed, this, [this] { TurnPress(ScaleEnd::Clockwise); });
    connect(turnLeft_, &QPushButton::released, this, &TCalibrationDialog::TurnRelease);
    connect(turnRight_, &QPushButton::released, this, &TCalibrationDialog::TurnRelease);
    connect(go, &QPushButton::clicked, this, &TCalibrationDialog::TurnToClick);
    connect(turnToEdit_, &QLineEdit::returnPressed, this, &TCalibrationDialog::TurnToClick);

    auto* known = new QGridLayout;
    auto* choices = new QButtonGroup(page);
    typedChoice_ = new QRadioButton(elevation ? QStringLiteral("Elevation:") : QStringLiteral("Bearing, locator or call:"),
                                    page);
    sunChoice_ = new QRadioButton(QStringLiteral("The sun"), page);
    moonChoice_ = new QRadioButton(QStringLiteral("The moon"), page);
    for (QRadioButton* r : {typedChoice_, sunChoice_, moonChoice_}) choices->addButton(r);
    typedChoice_->setChecked(true);
    knownEdit_ = new QLineEdit(page);
    knownEdit_->setObjectName(QStringLiteral("KnownEdit"));
    knownEdit_->setMaxLength(15);
    connect(knownEdit_, &QLineEdit::textEdited, this, [this] { typedChoice_->setChecked(true); });
    sunLabel_ = new QLabel(page);
    moonLabel_ = new QLabel(page);
    known->addWidget(typedChoice_, 0, 0);
    known->addWidget(knownEdit_, 0, 1);
    known->addWidget(sunChoice_, 1, 0);
    known->addWidget(sunLabel_, 1, 1);
    known->addWidget(moonChoice_, 2, 0);
    known->addWidget(moonLabel_, 2, 1);
    here_ = Button(QStringLiteral("&Here"), "HereButton", page);
    here_->setToolTip(QStringLiteral("The antenna points there now: take the point"));
    known->addWidget(here_, 0, 2, 3, 1);
    known->setColumnStretch(1, 1);
    layout->addLayout(known);
    connect(here_, &QPushButton::clicked, this, &TCalibrationDialog::HereClick);

    pointsTable_ = new QTableWidget(0, 5, page);
    pointsTable_->setObjectName(QStringLiteral("PointsTable"));
    pointsTable_->setHorizontalHeaderLabels({QStringLiteral("Reading"), elevation ? QStringLiteral("Elevation")
                                                                                  : QStringLiteral("Azimuth"),
                                             QStringLiteral("Aimed at"), QStringLiteral("Error before"),
                                             QStringLiteral("Error after")});
    pointsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    pointsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    pointsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pointsTable_->verticalHeader()->setVisible(false);
    pointsTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(pointsTable_, 1);
    remove_ = Button(QStringLiteral("Remove point"), "RemoveButton", page);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(remove_);
    removeRow->addStretch(1);
    layout->addLayout(removeRow);
    connect(remove_, &QPushButton::clicked, this, &TCalibrationDialog::RemoveClick);
    return page;
}

QWidget* TCalibrationDialog::BuildCurvePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    pictureLabel_ = new QLabel(page);
    pictureLabel_->setObjectName(QStringLiteral("Picture"));
    pictureLabel_->setFixedSize(kPictureWidth, kPictureHeight);
    layout->addWidget(pictureLabel_, 0, Qt::AlignHCenter);
    summary_ = Wrapped(QString(), page);
    summary_->setObjectName(QStringLiteral("Summary"));
    saveText_ = Wrapped(QString(), page);
    saveText_->setObjectName(QStringLiteral("SaveText"));
    saveText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary_);
    layout->addWidget(saveText_);
    layout->addStretch(1);
    return page;
}

int TCalibrationDialog::CurrentStep() const { return pages_->currentIndex(); }

void TCalibrationDialog::ShowStep(int step) {
    static const char* const titles[] = {"Step 1 of 3: find the stops", "Step 2 of 3: known bearings",
                                         "Step 3 of 3: the curve"};
    step = std::clamp(step, 0, 2);
    if (step != pages_->currentIndex()) Say({});
    pages_->setCurrentIndex(step);
    stepTitle_->setText(QString::fromLatin1(titles[step]));
    back_->setEnabled(step > StopsStep);
    next_->setEnabled(step < CurveStep);
    if (step == CurveStep) ShowCurve();
    if (step == BearingsStep) ShowSky();
}

void TCalibrationDialog::BackClick() { ShowStep(CurrentStep() - 1); }
void TCalibrationDialog::NextClick() { ShowStep(CurrentStep() + 1); }

void TCalibrationDialog::Say(const std::string& text) { status_->setText(Text(text)); }

bool TCalibrationDialog::AssistantTurning() const {
    if (assistant_.Search().state == StopSearch::State::Turning) return true;
    const RotorSlot& s = table_.Slot(slot_);
    return turnedByUs_ && s.Commands == ourCommands_ && (Turning(s) || s.HeldMove >= 0);
}

void TCalibrationDialog::FindStopClick(ScaleEnd end) {
    if (confirm && !confirm(this, Text(assistant_.StopQuestion(end)))) return;
    const std::string refusal = assistant_.FindStop(table_, end);
    Say(refusal.empty() ? "Turning to the stop..." : refusal);
    ShowSearch();
}

void TCalibrationDialog::StopClick() {
    assistant_.StopTurning(table_);
    turnedByUs_ = false;
    ShowSearch();
}

void TCalibrationDialog::TurnPress(ScaleEnd towards) {
    const std::string refusal = assistant_.Turn(table_, towards);
    if (!refusal.empty()) {
        Say(refusal);
        return;
    }
    turnedByUs_ = true;
    ourCommands_ = table_.Slot(slot_).Commands;
    Say({});
}

void TCalibrationDialog::TurnRelease() {
    if (AssistantTurning()) StopClick();
}

void TCalibrationDialog::TurnToClick() {
    const KnownBearing target =
        KnownBearingOfText(turnToEdit_->text().toStdString(), table_, slot_, services_.libraryFolder);
    if (!target.degrees) {
        Say(target.problem);
        return;
    }
    const std::string refusal = assistant_.TurnTo(table_, *target.degrees);
    if (refusal.empty()) {
        turnedByUs_ = true;
        ourCommands_ = table_.Slot(slot_).Commands;
    }
    Say(refusal.empty() ? "Turning to " + DegreesText(*target.degrees) + "\u00b0 by the curve the rotator has now"
                        : refusal);
}

void TCalibrationDialog::HereClick() {
    KnownBearing known;
    const RotorSlot& s = table_.Slot(slot_);
    if (typedChoice_->isChecked()) {
        known = KnownBearingOfText(knownEdit_->text().toStdString(), table_, slot_, services_.libraryFolder);
    } else {
        const bool moon = moonChoice_->isChecked();
        const std::string name = moon ? "Moon" : "Sun";
        const std::optional<SkySighting> sighting = services_.sky ? services_.sky(moon) : std::nullopt;
        if (sighting) known = KnownBearingOfBody(name, *sighting, s);
        else known.problem = "Where the " + std::string(moon ? "moon" : "sun") + " stands is not known";
    }
    const int reading = s.RawInput;
    const std::string refusal = assistant_.AddPoint(table_, known);
    if (refusal.empty()) {
        Say("Point taken at reading " + std::to_string(reading) + ": " + DegreesText(*known.degrees) + "\u00b0 (" +
            known.what + ")");
        ShowCurve();
    } else {
        Say(refusal);
    }
}

void TCalibrationDialog::RemoveClick() {
    const int row = pointsTable_->currentRow();
    if (row < 0) {
        Say("Choose the point to remove in the list");
        return;
    }
    assistant_.RemovePoint(static_cast<size_t>(row));
    Say({});
    ShowCurve();
}

void TCalibrationDialog::ShowSearch() {
    const bool elevation = CalibratesElevation(table_.Slot(slot_));
    const StopSearch& search = assistant_.Search();
    for (const ScaleEnd end : {ScaleEnd::CounterClockwise, ScaleEnd::Clockwise}) {
        const bool ccw = end == ScaleEnd::CounterClockwise;
        const QString name = elevation ? (ccw ? QStringLiteral("Lower stop") : QStringLiteral("Upper stop"))
                                       : (ccw ? QStringLiteral("Counter-clockwise stop") : QStringLiteral("Clockwise stop"));
        QString text;
        if (search.end == end && search.state == StopSearch::State::Turning)
            text = QStringLiteral("%1: turning, reading %2").arg(name).arg(search.reading);
        else if (const std::optional<int> reading = assistant_.StopReading(end))
            text = QStringLiteral("%1: reading %2").arg(name).arg(*reading);
        else if (search.end == end && search.state == StopSearch::State::Ended)
            text = QStringLiteral("%1: not found. %2").arg(name, Text(search.why));
        else
            text = QStringLiteral("%1: not looked for; %2 %3 as set").arg(name, ccw ? QStringLiteral("MinInput")
                                                                                  : QStringLiteral("MaxInput"))
                       .arg(assistant_.EndReading(end));
        StopLabel(end)->setText(text);
    }
    centreLabel_->setText(QStringLiteral("CenterInput proposed: %1").arg(assistant_.ProposedCenter()));
}

void TCalibrationDialog::ShowCurve() {
    const RotorSlot& s = table_.Slot(slot_);
    const std::vector<AssistantPoint>& points = assistant_.Points();
    const std::vector<PointError> errors = assistant_.Errors();
    pointsTable_->setRowCount(static_cast<int>(points.size()));
    double before = 0;
    double after = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int row = static_cast<int>(i);
        const QString cells[] = {QString::number(points[i].reading), Deg(points[i].azimuthDeg), Text(points[i].what),
                                 Deg(errors[i].before), Deg(errors[i].after)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column != 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            pointsTable_->setItem(row, column, item);
        }
        before = std::max(before, errors[i].before);
        after = std::max(after, errors[i].after);
    }
    summary_->setText(points.empty()
                          ? QStringLiteral("No points yet: the new curve runs straight from stop to stop through the "
                                           "middle of the range, as the three-point curve does.")
                          : QStringLiteral("Largest error at the points: %1 before, %2 after.").arg(Deg(before), Deg(after)));
    const SlotCalibration result = assistant_.Result();
    QString written = QStringLiteral("Save writes MinInput=%1, CenterInput=%2, MaxInput=%3")
                          .arg(result.MinInput)
                          .arg(result.CenterInput)
                          .arg(result.MaxInput);
    if (!result.CalibrationPoints.empty())
        written += QStringLiteral(" and CalibrationPoints=%1").arg(Text(result.CalibrationPoints));
    else if (!s.CalibrationPoints.empty())
        written += QStringLiteral(" and empties CalibrationPoints");
    written += QStringLiteral(" for Rotator %1.").arg(slot_);
    saveText_->setText(written);
    picture_ = DrawCalibrationPicture(PictureOf(assistant_, s), QSize(kPictureWidth, kPictureHeight),
                                      devicePixelRatioF());
    pictureLabel_->setPixmap(QPixmap::fromImage(picture_));
}

void TCalibrationDialog::Refresh() {
    if (finished_) return;
    const StopSearch::State wasSearching = assistant_.Search().state;
    const StopSearch& search = assistant_.Follow(table_);
    if (wasSearching == StopSearch::State::Turning) {
        ShowSearch();
        if (search.state == StopSearch::State::Found) {
            Say("Stop found at reading " + std::to_string(search.reading));
            ShowCurve();
        } else if (search.state == StopSearch::State::Ended) {
            Say(search.why);
        }
    }
    const RotorSlot& s = table_.Slot(slot_);
    const QString name = QString::fromStdString(s.Name);
    header_->setText(QStringLiteral("Rotator %1 \"%2\": reading %3, heading %4")
                         .arg(slot_)
                         .arg(name)
                         .arg(s.RawInput)
                         .arg(Deg(s.Calibration[s.SmoothInput])));
    // The sun and the moon on the page that offers them, once a second.
    if (CurrentStep() == BearingsStep && refreshes_++ % kSkyEveryRefreshes == 0) ShowSky();

    const std::string refusal = CalibrationRefusal(table_, slot_);
    for (QPushButton* b : {findCcw_, findCw_, turnLeft_, turnRight_, here_}) b->setEnabled(refusal.empty());
    if (!refusal.empty()) Say(refusal);
    if (turnedByUs_ && !AssistantTurning()) turnedByUs_ = false;
}

void TCalibrationDialog::ShowSky() {
    const auto sky = [this](bool moon) -> QString {
        const std::optional<SkySighting> at = services_.sky ? services_.sky(moon) : std::nullopt;
        if (!at) return QStringLiteral("not known");
        const QString where = QStringLiteral("azimuth %1, elevation %2").arg(Deg(at->azimuthDeg), Deg(at->elevationDeg));
        return at->elevationDeg >= 0 ? where : where + QStringLiteral(": below the horizon");
    };
    sunLabel_->setText(sky(false));
    moonLabel_->setText(sky(true));
}

void TCalibrationDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // A turn of the assistant's ends at once; without one Escape cancels.
        if (AssistantTurning()) {
            StopClick();
            Say("Stopped");
        } else {
            CancelClick();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TCalibrationDialog::closeEvent(QCloseEvent* event) {
    if (!finished_) Finish(false);
    QDialog::closeEvent(event);
}

void TCalibrationDialog::Finish(bool saved) {
    finished_ = true;
    refresh_.stop();
    if (AssistantTurning()) assistant_.StopTurning(table_);
    if (!saved) assistant_.Restore(table_);
    if (saved) QDialog::accept();
    else QDialog::reject();
}

void TCalibrationDialog::SaveClick() {
    if (finished_) return;
    if (AssistantTurning()) StopClick();
    assistant_.Apply(table_);
    const SettingsWriteResult written = SaveCalibration(table_, slot_, settingsFile_);
    if (!written.ok) {
        std::fprintf(stderr, "zerodida: %s: %s\n", written.message.c_str(), written.reason.c_str());
        ShowMessage(this, MessageKind::Error, kProgramTitle, Text(written.message));
        return;
    }
    Finish(true);
}

void TCalibrationDialog::CancelClick() {
    if (!finished_) Finish(false);
}

bool RunCalibration(QWidget* parent, RotorTable& table, int slot, const std::string& settingsFile,
                    const CalibrationServices& services) {
    if (const std::string refusal = CalibrationRefusal(table, slot); !refusal.empty()) {
        ShowMessage(parent, MessageKind::Error, kProgramTitle, Text(refusal));
        return false;
    }
    TCalibrationDialog dialog(table, slot, settingsFile, services, parent);
    // Its size from its layout first, so that it is centred as it shows.
    dialog.adjustSize();
    CentreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace zrk
