// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainWindow.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include "app/Heartbeat.h"
#include "config/DialogParts.h"
#include "control/RotorControl.h"
#include "control/RotorDrive.h"
#include "sky/BodyFollower.h"
#include "platform/DesignSize.h"
#include "platform/MessageBox.h"
#include "ui/AboutBox.h"
#include "ui/CompassImage.h"
#include "ui/ElevationDial.h"
#include "control/Steering.h"
#include "ui/HelpViewer.h"
#include "remote/MqttStations.h"
#include "ui/MapWindow.h"
#include "ui/Pictures.h"
#include "ui/SpinButton.h"

namespace zrk {
namespace {

// How long before a tick's moment Timer1 is armed to come.
constexpr std::chrono::milliseconds kTickWakeAhead{1};

// A moment of the steady clock (CLOCK_MONOTONIC) for clock_nanosleep.
timespec AsTimespec(std::chrono::steady_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace
namespace {

// The window's background.
const QColor kWindowGrey(192, 192, 192);

// Builds the main window's controls and menus and runs the program's clockwork behind them. The
// constructor lays everything out; FormCreate must follow it to draw the compass, open the drives'
// links and start the timers. Buttons, keys and menu items change the shared rotor table or send a
// command to its selected slot, while Timer1Timer steps the drives, the following, the map and the
// closing in turn. Closing is a sequence: RequestClose stops the enabled slots, the ticks wait for
// them to come to rest, and FinishClose switches all off and closes the window.
void SetColours(QWidget* w, QColor text, QColor background = QColor()) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::ButtonText, text);
    // A default QColor is invalid, so a caller that gives no background changes only the text
    // colours. Auto-fill goes with a background because a plain child widget otherwise leaves its
    // Window colour unpainted and shows its parent.
    if (background.isValid()) {
        pal.setColor(QPalette::Window, background);
        pal.setColor(QPalette::Base, background);
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

QWidget* Panel(QWidget* parent, int l, int t, int w, int h, QColor colour) {
    auto* panel = new QLabel(parent);  // a QLabel gives the raised frame cheaply
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    PlaceDesign(panel, l, t, w, h);
    SetColours(panel, Qt::black, colour);
    return panel;
}

QLabel* Label(QWidget* parent, const QString& text, int l, int t, int w, int h, const QFont& font, QColor colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    SetColours(label, colour);
    label->setAlignment(align);
    PlaceDesign(label, l, t, w, h);
    return label;
}

// The largest size up to the design font's at which the text shows whole in
// the label, the ink of every letter inside it (a "g"'s tail too), placed as
// the label places it.
QFont FittedFont(QFont font, const QString& text, const QLabel& label) {
    const QRect box = label.contentsRect();
    for (int size = font.pixelSize(); size > 6; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const QRect laidOut =
            label.style()->itemTextRect(metrics, box, static_cast<int>(label.alignment()), true, text);
        const QRectF ink =
            QFontMetricsF(font).tightBoundingRect(text).translated(laidOut.left(), laidOut.top() + metrics.ascent());
        // Two pixels to spare for the rounding of where the text is drawn.
        if (QRectF(box).adjusted(2, 2, -2, -2).contains(ink)) break;
    }
    return font;
}

QToolButton* SpeedButton(QWidget* parent, int l, int t, int w, int h, const QString& hint) {
    auto* b = new QToolButton(parent);
    PlaceDesign(b, l, t, w, h);
    b->setToolTip(hint);
    // Without a focus of their own these buttons leave the keyboard where it was, so a click on
    // STOP does not take the cursor out of the entry box.
    b->setFocusPolicy(Qt::NoFocus);
    // The 6 is taken off after scaling, which leaves 3 widget pixels on each side: a side scaled
    // to 31 gives a 25 pixel icon.
    b->setIconSize(QSize(Scaled(w) - 6, Scaled(h) - 6));
    return b;
}

}  // namespace

TForm1::TForm1(Heartbeat& heartbeat, MainWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      heartbeat_(heartbeat),
      table_(heartbeat.Table()),
      drives_(heartbeat.Drives()),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kProgramTitle);
    // The name the desktop shows for the minimised window.
    setWindowIconText(kProgramTitle);
    setWindowIcon(ApplicationIcon());
    // Single border, system menu and minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    BuildMenus();
    // The status area: two lines of text under the controls, in the
    // window's colour, for what the last go-to did and what a way of
    // steering has to tell (following the sun or the moon, the links).
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    SetColours(statusBar(), Qt::black, kWindowGrey);
    statusLabel_ = new QLabel(statusBar());
    statusLabel_->setObjectName(QStringLiteral("StatusLabel1"));
    statusLabel_->setWordWrap(true);
    statusLabel_->setFont(SystemFont(15));
    statusLabel_->setFixedHeight(2 * statusLabel_->fontMetrics().lineSpacing() + 2);
    statusBar()->addWidget(statusLabel_, 1);
    // The size is the design size, menu bar included: the window manager
    // offers no resizing and no maximising.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    AboutBox_ = new TAboutBox(this);

    Timer1_.setObjectName(QStringLiteral("Timer1"));
    Timer1_.setInterval(110);
    Timer1_.setTimerType(Qt::PreciseTimer);
    Timer1_.setSingleShot(true);
    connect(&Timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2_.setObjectName(QStringLiteral("Timer2"));
    Timer2_.setInterval(500);
    Timer2_.setTimerType(Qt::PreciseTimer);  // its place between two ticks holds
    Timer2_.setSingleShot(true);
    connect(&Timer2_, &QTimer::timeout, this, &TForm1::Timer2Timer);
    qApp->installEventFilter(this);
    // The heartbeat's step after the control tick.
    heartbeat_.SetFollowing([this] { StepFollowing(); });
}

TForm1::~TForm1() {
    heartbeat_.SetFollowing({});
    qApp->removeEventFilter(this);
}

uint8_t TForm1::CloseWait() const { return heartbeat_.CloseWaitLeft(); }

void TForm1::BuildControls() {
    central_ = new QWidget(this);
    central_->setFixedSize(Scaled(kDesignWidth), Scaled(kDesignHeight));
    SetColours(central_, Qt::black, kWindowGrey);
    central_->setFont(SystemFont(16));
    setCentralWidget(central_);

    QWidget* Panel4 = Panel(central_, 0, 0, 346, 31, QColor(192, 192, 192));
    SpeedButton1_ = SpeedButton(Panel4, 0, 0, 31, 31, QStringLiteral("Sound on/off"));
    SpeedButton1_->setIcon(LoudspeakerPicture(64));
    SpeedButton1_->setCheckable(true);
    connect(SpeedButton1_, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    SpeedButton3_ = SpeedButton(Panel4, 30, 0, 31, 31, QStringLiteral("Show I/O"));
    SpeedButton3_->setIcon(InputOutputPicture(64));
    SpeedButton3_->setCheckable(true);
    connect(SpeedButton3_, &QToolButton::clicked, this, &TForm1::ShowIO1Click);
    SpeedButton2_ = SpeedButton(Panel4, 310, 0, 31, 31, QStringLiteral("Show Hints"));
    SpeedButton2_->setIcon(QuestionPicture(64));
    SpeedButton2_->setCheckable(true);
    connect(SpeedButton2_, &QToolButton::clicked, this, &TForm1::ShowHints1Click);
    // The operator must always see that no real rotator is driven.
    simulatorMark_ = Label(Panel4, QString(), 70, 6, 230, 20, DesignFont(15, true), QColor(200, 0, 0), Qt::AlignCenter);
    simulatorMark_->hide();
    if (services_.simulatedCard)
        ShowSimulatorMark(QStringLiteral("SIMULATED CARD"),
                          QStringLiteral("The simulated card stands in for the rotators (PortAccess=simulated)"));

    const int slotX[kSlotCount] = {20, 60, 140, 180};
    const Rgb unknown = SlotLabelColour(SlotMotion::Unknown);
    for (int i = 0; i < kSlotCount; ++i) {
        slotLabels_[static_cast<size_t>(i)] = Label(central_, QString::number(i + 1), slotX[i], 30, 15, 32,
                                                    DesignFont(27, true, true),
                                                    QColor(unknown.red, unknown.green, unknown.blue));
    }
    const QFont letterFont = DesignFont(17, true);
    const QColor navy(0, 0, 128);
    QLabel* Label1 = Label(central_, QStringLiteral("N"), 104, 40, 12, 19, letterFont, navy);
    QLabel* Label4 = Label(central_, QStringLiteral("W"), 0, 138, 17, 19, letterFont, navy);
    QLabel* Label3 = Label(central_, QStringLiteral("E"), 203, 138, 11, 19, letterFont, navy);
    QLabel* Label2 = Label(central_, QStringLiteral("S"), 104, 240, 11, 19, letterFont, navy);

    auto* Panel3 = new QFrame(central_);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PlaceDesign(Panel3, 23, 60, 175, 175);
    Image2_ = new CompassImage(Panel3);
    Image2_->Place(1, 1);
    Image2_->setToolTip(QStringLiteral("Point&Shoot"));
    connect(Image2_, &CompassImage::MouseDown, this, &TForm1::Image2MouseDown);
    connect(Image2_, &CompassImage::MouseMove, this, &TForm1::Image2MouseMove);
    connect(Image2_, &CompassImage::MouseUp, this, &TForm1::Image2MouseUp);

    Label8_ = Label(Panel3, QStringLiteral("WW-loc"), 58, 81, 55, 20, DesignFont(15, true), QColor(255, 255, 0),
                    Qt::AlignCenter);
    SetColours(Label8_, QColor(255, 255, 0), Qt::black);
    Label8_->installEventFilter(this);  // double-click opens the New Locator dialog
    Label5_ = Label(Panel3, QStringLiteral("360°"), 65, 51, 56, 32, DesignFont(27, true, true), QColor(0, 0, 255),
                    Qt::AlignRight | Qt::AlignTop);
    Label5_->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label14_ = Label(central_, QStringLiteral("input"), 16, 240, 50, 25, SystemFont(16), Qt::black);
    Label15_ = Label(central_, QStringLiteral("output"), 150, 240, 52, 20, SystemFont(17), Qt::black);

    QWidget* Panel1 = Panel(central_, 220, 35, 121, 91, QColor(128, 128, 128));
    SpinButton1_ = new SpinButton(Panel1);
    PlaceDesign(SpinButton1_, 10, 10, 31, 41);
    SpinButton1_->setToolTip(QStringLiteral("Show which rotator"));
    connect(SpinButton1_, &SpinButton::UpClick, this, &TForm1::SpinButton1UpClick);
    connect(SpinButton1_, &SpinButton::DownClick, this, &TForm1::SpinButton1DownClick);
    Label6_ = Label(Panel1, QStringLiteral("1"), 60, 15, 22, 46, DesignFont(40, true, true), QColor(0, 0, 255));
    Label7_ = Label(Panel1, QString(), 10, 60, 101, 28, DesignFont(27, true), QColor(255, 255, 0), Qt::AlignCenter);
    // Right of the slot's number: the elevation of its elevation partner.
    elevationDial_ = new ElevationDial(Panel1);
    PlaceDesign(elevationDial_, 84, 4, 34, 55);
    elevationDial_->setToolTip(QStringLiteral("Elevation"));
    elevationDial_->hide();

    QWidget* Panel2 = Panel(central_, 220, 130, 121, 111, QColor(128, 128, 128));
    auto* Label9 = Label(Panel2, QStringLiteral("&Azi/Loc/Call:"), 11, 10, 95, 20, SystemFont(17), Qt::white);
    Edit1_ = new QLineEdit(Panel2);
    PlaceDesign(Edit1_, 10, 31, 101, 30);
    Edit1_->setMaxLength(15);
    Edit1_->setFont(SystemFont(17));
    // The hint's first line as the window always had it; the second tells of
    // the long-path suffix.
    Edit1_->setToolTip(QStringLiteral("Type Azimuth or Locator, then press Enter or Goto\n"
                                      "Locator or call, a blank and LP: the long path"));
    entryHint_ = Edit1_->toolTip();
    SetColours(Edit1_, Qt::black, Qt::white);
    Edit1_->installEventFilter(this);  // double-click runs the go-to entry
    Label9->setBuddy(Edit1_);
    Button5_ = new QPushButton(QStringLiteral("&GoTo"), Panel2);
    PlaceDesign(Button5_, 10, 70, 101, 31);
    Button5_->setToolTip(QStringLiteral("Goto Azi/Locator"));
    Button5_->setDefault(true);
    // Enter presses it wherever the focus is in the window (keyPressEvent).
    connect(Button5_, &QPushButton::clicked, this, &TForm1::Button5Click);

    SpeedButton4_ = SpeedButton(central_, 20, 260, 51, 31, QStringLiteral("Turn CounterClockWise"));
    SpeedButton5_ = SpeedButton(central_, 70, 260, 81, 31, QStringLiteral("Stop Rotator"));
    SpeedButton6_ = SpeedButton(central_, 150, 260, 51, 31, QStringLiteral("Turn ClockWise"));
    SpeedButton4_->setText(QStringLiteral("&L"));
    SpeedButton5_->setText(QStringLiteral("&STOP"));
    SpeedButton6_->setText(QStringLiteral("&R"));
    SpeedButton4_->setIcon(TurnArrowPicture(64, false));
    SpeedButton6_->setIcon(TurnArrowPicture(64, true));
    turnGroup_ = new QButtonGroup(this);
    turnGroup_->setExclusive(true);
    for (QToolButton* b : {SpeedButton4_, SpeedButton5_, SpeedButton6_}) {
        b->setCheckable(true);
        b->setFont(SystemFont(16));
        b->setIconSize(QSize(Scaled(22), Scaled(22)));
        // Text with the picture right of it.
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setLayoutDirection(Qt::RightToLeft);
        turnGroup_->addButton(b);
    }
    SpeedButton5_->setChecked(true);
    connect(SpeedButton4_, &QToolButton::clicked, this, &TForm1::Button1Click);
    connect(SpeedButton5_, &QToolButton::clicked, this, &TForm1::Button2Click);
    connect(SpeedButton6_, &QToolButton::clicked, this, &TForm1::Button3Click);

    Button6_ = new QPushButton(QStringLiteral("&Quit"), central_);
    PlaceDesign(Button6_, 232, 260, 101, 31);
    Button6_->setToolTip(QStringLiteral("Quit Turndesk"));
    Button6_->setAutoDefault(false);
    connect(Button6_, &QPushButton::clicked, this, &TForm1::RequestClose);

    // The design names, by which the controls can be found.
    const std::pair<QObject*, const char*> designNames[] = {
        {Panel4, "Panel4"}, {SpeedButton1_, "SpeedButton1"}, {SpeedButton3_, "SpeedButton3"},
        {SpeedButton2_, "SpeedButton2"}, {slotLabels_[0], "Label10"}, {slotLabels_[1], "Label12"},
        {slotLabels_[2], "Label11"}, {slotLabels_[3], "Label13"}, {Label1, "Label1"},
        {Label4, "Label4"}, {Label3, "Label3"}, {Label2, "Label2"},
        {Panel3, "Panel3"}, {Image2_, "Image2"}, {Label8_, "Label8"},
        {Label5_, "Label5"}, {Label14_, "Label14"}, {Label15_, "Label15"},
        {Panel1, "Panel1"}, {SpinButton1_, "SpinButton1"}, {Label6_, "Label6"},
        {Label7_, "Label7"}, {Panel2, "Panel2"}, {Label9, "Label9"},
        {Edit1_, "Edit1"}, {Button5_, "Button5"}, {SpeedButton4_, "SpeedButton4"},
        {elevationDial_, "ElevationDial1"},
        {SpeedButton5_, "SpeedButton5"}, {SpeedButton6_, "SpeedButton6"}, {Button6_, "Button6"},
    };
    for (const auto& [control, name] : designNames) control->setObjectName(QString::fromLatin1(name));
}

void TForm1::BuildMenus() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Se&ttings"));
    AlwaysonTop1_ = settings->addAction(QStringLiteral("A&lways on Top"), this, &TForm1::AlwaysonTop1Click);
    AlwaysonTop1_->setCheckable(true);
    ShowIO1_ = settings->addAction(QStringLiteral("Show &I/O"));
    ShowIO1_->setCheckable(true);
    // Qt has toggled the check mark already; the handler toggles it itself.
    connect(ShowIO1_, &QAction::triggered, this, [this] {
        ShowIO1_->setChecked(!ShowIO1_->isChecked());
        ShowIO1Click();
    });
    QAction* Defaults1 = settings->addAction(QStringLiteral("&Defaults"), this, &TForm1::Defaults1Click);
    QAction* Calibrate1 = settings->addAction(QStringLiteral("&Calibrate\u2026"), this, &TForm1::Calibrate1Click);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* MyLocator1 = edit->addAction(QStringLiteral("&My Locator"), this, &TForm1::MyLocator1Click);
    QAction* Map1 = edit->addAction(QStringLiteral("M&ap"), this, &TForm1::Map1Click);
    Map1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    Presets1_ = menuBar()->addMenu(QStringLiteral("&Presets"));
    Presets1_->setObjectName(QStringLiteral("Presets1"));
    EditPresets1_ = new QAction(QStringLiteral("&Edit presets\u2026"), this);
    connect(EditPresets1_, &QAction::triggered, this, &TForm1::EditPresets1Click);
    followGroup_ = new QActionGroup(this);
    FollowSun1_ = new QAction(QStringLiteral("Follow &Sun"), followGroup_);
    FollowMoon1_ = new QAction(QStringLiteral("Follow &Moon"), followGroup_);
    FollowOff1_ = new QAction(QStringLiteral("Follow &Off"), followGroup_);
    for (QAction* a : {FollowSun1_, FollowMoon1_, FollowOff1_}) a->setCheckable(true);
    FollowOff1_->setChecked(true);
    connect(FollowSun1_, &QAction::triggered, this, &TForm1::FollowSun1Click);
    connect(FollowMoon1_, &QAction::triggered, this, &TForm1::FollowMoon1Click);
    connect(FollowOff1_, &QAction::triggered, this, &TForm1::FollowOff1Click);
    SetPresets(services_.presets);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* Contents1 = help->addAction(QStringLiteral("&Contents"), this, &TForm1::Contents1Click);
    ShowHints1_ = help->addAction(QStringLiteral("Show &Hints"));
    ShowHints1_->setCheckable(true);
    // Choosing the item switches hints too, so menu and button stay in step.
    connect(ShowHints1_, &QAction::triggered, this, [this] {
        ShowHints1_->setChecked(!ShowHints1_->isChecked());
        ShowHints1Click();
    });
    QAction* About1 = help->addAction(QStringLiteral("&About"), this, &TForm1::About1Click);

    const std::pair<QAction*, const char*> designNames[] = {
        {AlwaysonTop1_, "AlwaysonTop1"}, {ShowIO1_, "ShowIO1"}, {Defaults1, "Defaults1"}, {Calibrate1, "Calibrate1"}, {MyLocator1, "MyLocator1"},
        {Map1, "Map1"}, {Contents1, "Contents1"}, {ShowHints1_, "ShowHints1"}, {About1, "About1"},
        {EditPresets1_, "EditPresets1"}, {FollowSun1_, "FollowSun1"}, {FollowMoon1_, "FollowMoon1"},
        {FollowOff1_, "FollowOff1"},
    };
    for (const auto& [item, name] : designNames) item->setObjectName(QString::fromLatin1(name));
}

void TForm1::FormCreate() {
    Image2_->DrawFace();
    SpeedButton1_->setChecked(table_.Sound);
    Label14_->hide();
    Label15_->hide();
    Label8_->setText(QString::fromStdString(table_.Locator));
    Label8_->setVisible(table_.ShowMyLoc);
    Label5_->setVisible(table_.ShowAzi);
    ShowSelectedName();
    // Before the window opens; a drive that cannot have its link falls back
    // where it can (PCIO mode to the ports) and says so.
    const bool wasPcio = table_.UsePCIO;
    if (std::string problem = drives_.OpenLinks(table_); !problem.empty()) {
        if (wasPcio && !table_.UsePCIO)
            problem += " (UsePCIO=1): for this run the rotators are driven through the parallel card's ports.";
        if (services_.startProblem)
            services_.startProblem(problem);
        else
            ShowMessage(this, MessageKind::Information, kProgramTitle, QString::fromStdString(problem));
    }
    Edit1_->setFocus();
    Timer1_.start();
    Timer2_.start();
}

// Sends to the slot selected at the moment of the call. Go-to, shots from compass or map and the
// three turn buttons come through here; RequestClose calls RotorCommand itself, because it has to
// reach slots that are not selected.
void TForm1::Command(uint8_t code, uint16_t value) {
    RotorCommand(table_, table_.SelectedRotor, code, value, Result_, OutByte_, InByte_);
}

void TForm1::Button1Click() {
    EndGoToLine();
    Command(kMove, kMoveCcwEnd);
}
void TForm1::Button2Click() {
    EndGoToLine();
    Command(kMove, kMoveStop);
}
void TForm1::Button3Click() {
    EndGoToLine();
    Command(kMove, kMoveCwEnd);
}

void TForm1::SelectRotor(int slot) {
    table_.SelectedRotor = static_cast<uint8_t>(std::clamp(slot, 1, kSlotCount));
    ShowSelectedName();
}

void TForm1::ShowSelectedName() {
    const SelectedSlotView v = SelectedSlotLabels(table_);
    Label6_->setText(v.number);
    if (Label7_->text() != v.name) {
        Label7_->setText(v.name);
        Label7_->setFont(FittedFont(DesignFont(27, true), v.name, *Label7_));
    }
    ShowStops();
    ShowElevation();
}

void TForm1::ShowStops() {
    const RotorSlot& s = table_.Slot(table_.SelectedRotor);
    std::vector<int> stops;
    if (s.Enabled) {
        // The azimuth at the reading of each end of the travel.
        const auto end = [&s](int reading) {
            return (s.Calibration[static_cast<size_t>(std::clamp(reading, 0, 255))] % 360 + 360) % 360;
        };
        stops = {end(s.MinInput), end(s.MaxInput)};
    }
    if (stops == Image2_->Stops()) return;
    Image2_->SetStops(std::move(stops));
    DrawSolidLine(status_.lastHeading);
}

void TForm1::ShowElevation() {
    const int partner = ElevationPartner(table_, table_.SelectedRotor);
    if (partner == 0) {
        elevationDial_->hide();
        return;
    }
    std::optional<int> elevation;
    if (table_.Slot(partner).HasReading) elevation = HeadingOf(table_, partner);
    elevationDial_->SetElevation(elevation);
    const QString hint = QStringLiteral("Elevation: rotator %1").arg(partner);
    if (elevationDial_->toolTip() != hint) elevationDial_->setToolTip(hint);
    elevationDial_->show();
}

void TForm1::SetEntryText(const QString& text) { Edit1_->setText(text); }

void TForm1::ShowSimulatorMark(const QString& text, const QString& toolTip) {
    simulatorMark_->setText(text);
    simulatorMark_->setToolTip(toolTip);
    simulatorMark_->show();
}

void TForm1::Activate() {
    // Raising alone does not bring back a minimised window, so it is restored first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TForm1::SpinButton1DownClick() {
    const int slot = std::max(1, table_.SelectedRotor - 1);
    ClearIndicator(slot);
    SelectRotor(slot);
}

void TForm1::SpinButton1UpClick() {
    const int slot = std::min(kSlotCount, table_.SelectedRotor + 1);
    ClearIndicator(slot);
    SelectRotor(slot);
}

// Qt has already toggled the button when this runs, so its state is simply copied; the I/O and
// hint handlers toggle their menu item instead.
void TForm1::SpeedButton1Click() { table_.Sound = SpeedButton1_->isChecked(); }

void TForm1::ShowIO1Click() {
    // The menu item's check mark leads; the toolbar button follows it.
    ShowIO1_->setChecked(!ShowIO1_->isChecked());
    showIO_ = ShowIO1_->isChecked();
    SpeedButton3_->setChecked(showIO_);
    Label14_->setVisible(showIO_);
    Label15_->setVisible(showIO_);
    if (showIO_) {
        // The labels keep their text while hidden; the reset stops figures from before the last
        // switching off from showing again.
        Label14_->setText(QStringLiteral("000"));
        Label15_->setText(QStringLiteral("000"));
    }
}

void TForm1::ShowHints1Click() {
    ShowHints1_->setChecked(!ShowHints1_->isChecked());
    hintsOn_ = ShowHints1_->isChecked();
    SpeedButton2_->setChecked(hintsOn_);
    // The event filter only keeps new hints from opening, so one that is open at this moment has
    // to be taken down here.
    if (!hintsOn_) QToolTip::hideText();
}

void TForm1::AlwaysonTop1Click() {
    const bool onTop = AlwaysonTop1_->isChecked();
    // Read before the flag changes: afterwards isVisible would be false, and the window would stay
    // hidden. A window not yet shown is left that way.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) show();  // changing the flags hides the window
}

void TForm1::Defaults1Click() {
    if (services_.openSettings) services_.openSettings(this, hintsOn_);
    // The dialog may have renamed the selected slot.
    ShowSelectedName();
    Label5_->setVisible(table_.ShowAzi);
    Label8_->setVisible(table_.ShowMyLoc);
}

void TForm1::Calibrate1Click() {
    if (services_.calibrate) services_.calibrate(this, table_.SelectedRotor);
    // A new curve may move the stops.
    ShowStops();
}

void TForm1::Contents1Click() {
    if (services_.guidePath.isEmpty() || !QFile::exists(services_.guidePath)) {
        ShowMessage(this, MessageKind::Error, kProgramTitle,
                    QStringLiteral("The operator's guide was not found: %1").arg(services_.guidePath));
        return;
    }
    ShowHelpViewer(this, services_.guidePath);
}

void TForm1::About1Click() {
    AboutBox_->Prepare();
    // Centred on the screen, not on the main window.
    CentreOnScreen(AboutBox_);
    AboutBox_->exec();
}

void TForm1::MyLocator1Click() {
    const bool updateLabel = services_.myLocator ? services_.myLocator(this) : false;
    if (updateLabel) Label8_->setText(QString::fromStdString(table_.Locator));
}

void TForm1::Map1Click() {
    if (!Map1Window_) {
        const QString folder =
            services_.mapDataFolder.isEmpty() ? QString::fromLatin1(kMapDataFolder) : services_.mapDataFolder;
        Map1Window_ = new TMapWindow(folder, this);
        connect(Map1Window_, &TMapWindow::Pressed, this, &TForm1::MapPress);
        if (!stationLocator_.empty()) Map1Window_->SetStation(MapStation{stationLocator_, stationLongPath_});
        othersVersion_ = services_.stations ? services_.stations->Version() - 1 : 0;
    }
    Map1Window_->show();
    UpdateMapMarks(true);
    RefreshMap();
    Map1Window_->raise();
    Map1Window_->activateWindow();
}

void TForm1::UpdateMapMarks(bool presetsChanged) {
    if (!Map1Window_) return;
    // RefreshMap comes here on each tick with a visible map, so the marks are worked out again
    // only when the locator or the library switch differs from last time. A change in the presets
    // themselves is not noticed by this test; the caller has to pass true for it.
    if (!presetsChanged && marksLocator_ == table_.Locator && marksUseLibrary_ == table_.UseLibrary) return;
    marksLocator_ = table_.Locator;
    marksUseLibrary_ = table_.UseLibrary;
    Map1Window_->SetMarks(PresetMarks(presets_, table_));
}

void TForm1::RefreshMap() {
    if (!Map1Window_ || !Map1Window_->isVisible()) return;
    UpdateMapMarks(false);
    Map1Window_->Refresh(table_.Locator, BeamsOf(table_, [this](int slot) { return DriveProblem(slot).isNull(); }));
    if (services_.stations && services_.stations->Version() != othersVersion_) {
        othersVersion_ = services_.stations->Version();
        Map1Window_->SetOthers(OtherBeamsOf(*services_.stations));
    }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Keys that no control of the window took for itself.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Button5_->click();
        return;
    case Qt::Key_Escape:
        // The safety key: STOP for the selected slot, as the STOP button.
        SpeedButton5_->click();
        return;
    case Qt::Key_PageUp:
        SpinButton1UpClick();
        return;
    case Qt::Key_PageDown:
        SpinButton1DownClick();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

// Returning true swallows the event; all that is not named here goes on to its receiver.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Hints show only while switched on; the Show Hints button's own hint
        // shows always, so that the operator can find the switch.
        if (!hintsOn_ && watched != SpeedButton2_) return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Edit1_) {
            Button5Click();
            // Swallowed, so the entry box does not also select a word, as it would on a double
            // click of its own.
            return true;
        }
        if (watched == Label8_) {
            MyLocator1Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Timer1Timer() {
    Timer1_.stop();
    // Each tick has its moment, the last one's plus the period: the time the
    // tick and the message processing take does not add up from one period
    // to the next. Timer1 is armed to come a little before the moment (it
    // counts whole milliseconds and may come one late); the rest is slept
    // out here, a millisecond or two.
    const std::chrono::milliseconds period = tickPace_.Period(Timer1_);
    const TimerPace::Clock::time_point moment = tickPace_.Served(TimerPace::Clock::now(), period, kTickWakeAhead * 3);
    const timespec at = AsTimespec(moment);
    while (TimerPace::Clock::now() < moment && ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    int periods = 1;
    if (sinceLastTick_.isValid())
        periods = static_cast<int>(std::clamp<qint64>(sinceLastTick_.elapsed() / period.count(), 1, kMaxTickPeriods));
    sinceLastTick_.start();
    const bool closeDue = heartbeat_.Beat(periods);
    QCoreApplication::processEvents();
    if (closeDone_) return;
    // A tick that ran more than a period late starts the schedule again
    // from its end: ticks never overlap and never come in a burst.
    const TimerPace::Clock::time_point now = TimerPace::Clock::now();
    tickPace_.Arm(Timer1_, moment + period > now ? moment + period : now + period, kTickWakeAhead);
    // After the restart: the map's repaint runs between ticks and never
    // stretches the tick period.
    RefreshMap();
    if (closeDue) FinishClose();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closeDone_) {
        event->accept();
        return;
    }
    // The first attempt is refused and turned into the closing sequence, whose last step calls
    // close() again; by then closeDone_ is set and the event is accepted above.
    event->ignore();
    RequestClose();
}

void TForm1::RequestClose() {
    if (closeDone_) {
        close();
        return;
    }
    if (table_.Closing) return;  // the sequence is under way and ends by itself
    const bool nothingToWaitFor = heartbeat_.BeginClose();
    Edit1_->setText(QStringLiteral("Wait..."));
    if (nothingToWaitFor) FinishClose();
}

void TForm1::FinishClose() {
    closeDone_ = true;
    Timer1_.stop();
    Timer2_.stop();
    QCoreApplication::processEvents();
    const std::string unconfirmed = heartbeat_.FinishClose();
    QCoreApplication::processEvents();
    if (!unconfirmed.empty()) {
        std::fprintf(stderr, "zerodida: %s\n", unconfirmed.c_str());
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(unconfirmed));
    }
    // The program ends with the main window, an open map or not.
    if (Map1Window_) Map1Window_->close();
    close();
}

}  // namespace zrk
