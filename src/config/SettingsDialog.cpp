// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsDialog.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "config/DialogParts.h"
#include "config/Settings.h"
#include "control/RotorControl.h"
#include "locator/Locator.h"
#include "platform/DesignSize.h"
#include "platform/MessageBox.h"
#include "platform/NumberGrammars.h"
#include "platform/WindowFrame.h"

namespace zrk {
namespace {

// Builds the modal defaults dialog, fills it from the rotor table and copies accepted edits back.
// The constructor creates the controls once, and Open refills them through FormActivate before
// each modal run. OK and Save both go through ValidateSettings, which only reads the controls, and
// then ApplySettings, which writes the table and rebuilds the calibration; Save also writes the
// settings file. Port type, addresses and port access take another path: they collect in
// nextStart_ and leave the running table alone. The slot fields are driven by one table,
// kSlotFields, used for building, showing, checking and storing.
constexpr size_t kInitLength = 255;

// Design geometry, in design pixels.
constexpr int kGroupHeight = 434;
// With the gap of 2 that BuildRightGroup leaves, 198 + 2 + 178 gives exactly kDesignWidth, 378.
// Changing either group width means changing the other or the dialog width.
constexpr int kLeftGroupWidth = 198;
constexpr int kRightGroupWidth = 178;
constexpr int kEditHeight = 24;
constexpr int kLabelHeight = 16;
constexpr int kCheckHeight = 20;

// Parses the text afresh at each call, so checking and storing each read the control itself. The
// result is empty when the text is not a number.
std::optional<int64_t> NumberIn(const QLineEdit* edit) { return ParseTypedNumber(edit->text().toStdString()); }

bool InRange(const QLineEdit* edit, int64_t low, int64_t high) {
    const std::optional<int64_t> n = NumberIn(edit);
    // The comparison is made on the 64-bit value, before any narrowing. 65536 is therefore refused
    // for a port rather than wrapping to 0.
    return n && *n >= low && *n <= high;
}

// Every item before a comma of the text with one comma appended is a number
// from 0 to 255; the empty text passes.
bool InitStringParses(const QString& text) {
    if (text.isEmpty()) return true;
    // With the extra comma the last piece is always the empty one after it: "1,2" becomes "1,2,"
    // and splits into "1", "2" and "", of which the loop looks at the first two. A text that
    // already ends in a comma, such as "1,", yields an empty second item that goes to the parser
    // like any other.
    const QStringList items = (text + QLatin1Char(',')).split(QLatin1Char(','));
    // The part after the appended comma is not an item.
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        const std::optional<int64_t> n = ParseTypedNumber(items[i].toStdString());
        if (!n || *n < 0 || *n > 255) return false;
    }
    return true;
}

// Values that passed the checks, stored in the width of their setting.
int16_t Field16(const QLineEdit* edit) {
    // Keeps the low 16 bits, going through the unsigned type first. A text that does not parse
    // would be stored as 0, so Accepts must have passed before this is used.
    return static_cast<int16_t>(static_cast<uint16_t>(NumberIn(edit).value_or(0)));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int l, int t, int w) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    PlaceDesign(label, l, t, w, kLabelHeight);
    return label;
}

// The hint becomes the tool tip, which is where the operator reads the accepted range of a field.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& hint, int l, int t, int w) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(hint);
    PlaceDesign(edit, l, t, w, kEditHeight);
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, const QString& hint, int l, int t,
                     int w) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(hint);
    PlaceDesign(box, l, t, w, kCheckHeight);
    return box;
}

// Numbers are shown in decimal, whatever notation they were typed in.
QString Decimal(int64_t value) { return QString::number(value); }

// The numbers a slot field takes: `low` to `high`, or with `onlyTheEnds`
// just those two.
struct Accepted {
    int64_t low = 0;
    int64_t high = 0;
    bool onlyTheEnds = false;
    // With onlyTheEnds the values between are refused: for 90 and 360, a range of 180 fails
    // although it lies between them. Otherwise both limits are included.
    bool Contains(int64_t n) const { return onlyTheEnds ? n == low || n == high : n >= low && n <= high; }
};

// Where a field of the right group stands: its label at (left, top), the
// field right under it.
struct FieldPlace {
    int left;
    int top;
    int labelWidth;
    int editWidth;
};

// A field of the right group and the setting of the current slot it edits.
struct SlotField {
    int edit;           // EditN
    const char* label;  // design name of its label
    const char* caption;
    const char* hint;
    FieldPlace place;
    // Each row of kSlotFields sets either this or `text`, not both. Shown and Store test `text`
    // first and otherwise dereference this pointer, so a row with neither would use a null member
    // pointer.
    int16_t RotorSlot::*number = nullptr;
    Accepted accepted = {};
    const char* message = nullptr;  // when the number is not accepted
    // The name instead of a number: a text of at most kNameLength, unchecked.
    std::string RotorSlot::*text = nullptr;

    // Used by FormActivate to fill the field; the counterpart of Store.
    QString Shown(const RotorSlot& s) const { return text ? QString::fromStdString(s.*text) : Decimal(s.*number); }
    bool Accepts(const QLineEdit* field) const {
        // A name is never refused, which is why its row can leave `message` null.
        if (text) return true;
        const std::optional<int64_t> n = NumberIn(field);
        return n && accepted.Contains(*n);
    }
    // Writes one field into the slot without checking it again; the limits hold only because
    // ValidateSettings has run Accepts on every row before.
    void Store(const QLineEdit* field, RotorSlot& s) const {
        if (text) s.*text = Utf8Prefix(field->text(), kNameLength);
        else s.*number = Field16(field);
    }
};

// By field number, which is the order the checks run in.
const SlotField kSlotFields[] = {
    {.edit = 6, .label = "Label6", .caption = "Name", .hint = "Type a name to identfy the rotator",
     .place = {10, 22, 150, 84}, .text = &RotorSlot::Name},
    {7, "Label7", "MinInput", "Lowest inputvalue (0-255)", {10, 72, 80, 72}, &RotorSlot::MinInput, {0, 255},
     " Value must be between 0 and 255 "},
    {8, "Label9", "Center", "Midscale input value (0-255)", {96, 72, 80, 72}, &RotorSlot::CenterInput, {0, 255},
     " Value must be between 0 and 255 "},
    {9, "Label8", "MaxInput", "Highest input value (0-255)", {10, 128, 80, 72}, &RotorSlot::MaxInput, {0, 255},
     " Value must be between 0 and 255 "},
    {10, "Label10", "Range", "Rotationrange (90 or 360)", {10, 184, 80, 72}, &RotorSlot::RotationRange,
     {.low = 90, .high = 360, .onlyTheEnds = true}, "Range must be 90 or 360"},
    {11, "Label11", "Smooth", "Integration on input (0-5)", {96, 184, 80, 72}, &RotorSlot::Smooth, {0, 5},
     " Value must be between 0 and 5 "},
    {12, "Label12", "MaxTime", "Max. rotation time x 0.1 s (100-2000)", {96, 128, 80, 72}, &RotorSlot::MaxTurnTime,
     {100, 2000}, " Value must be between 100 and 2000 "},
    {13, "Label13", "Delta", "Minimum rotation angle (1-20)", {10, 240, 80, 72}, &RotorSlot::MinimumDelta, {1, 20},
     " Value must be between 1 and 20 "},
    {14, "Label14", "BrkTime", "Break release delay-time x 0.1 s (0-100)", {96, 240, 80, 72}, &RotorSlot::BreakTime,
     {0, 100}, " Value must be between 0 and 100 "},
    {15, "Label15", "Stall", "Stop a motor whose input stands still x 0.1 s, 0 = off (0-300)", {10, 290, 80, 72},
     &RotorSlot::StallTime, {0, 300}, " Value must be between 0 and 300 "},
    {16, "Label16", "RevPause", "Motor off before reversing x 0.1 s (0-50)", {96, 290, 80, 72},
     &RotorSlot::ReverseDelay, {0, 50}, " Value must be between 0 and 50 "},
};

}  // namespace

// The values are matched to the members by position, so this list must follow the declaration
// order of ConnectionSettings. Swapping two of the ports would still compile and would exchange
// their addresses.
ConnectionSettings ConnectionSettings::Of(const RotorTable& t) {
    return {t.UsePCIO, t.UseCOM, t.InputPort, t.OutputPort, t.InitPort, t.portAccess};
}

// The reverse of Of. A setting added to the struct has to be added in both places, or it is lost
// between the table, the comparison with the running settings and the saved file.
void ConnectionSettings::StoreInto(RotorTable& t) const {
    t.UsePCIO = UsePCIO;
    t.UseCOM = UseCOM;
    t.InputPort = InputPort;
    t.OutputPort = OutputPort;
    t.InitPort = InitPort;
    t.portAccess = portAccess;
}

TTurndeskSettings::TTurndeskSettings(RotorTable& table, const LinkSettings& links, std::string settingsFile,
                                     QWidget* parent)
    : QDialog(parent), table_(table), links_(links), settingsFile_(std::move(settingsFile)) {
    setObjectName(QStringLiteral("TurndeskSettings"));
    setWindowTitle(QStringLiteral("ZRK Rotator defaults"));
    // Fixed dialog frame without system menu or close box, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Scaled(kDesignWidth), Scaled(kDesignHeight));
    setFont(DesignFont(13, true));

    BuildLeftGroup();
    BuildRightGroup();
    BuildButtons();

    hints_ = new HintGate(this);
    GuardHints(this, hints_);
}

// Stores the box under number - 1, so CheckBox7 is found at index 6. The number must be 1 to 10.
// Number 8 is never made, which leaves its place null, and CheckBox(8) returns that null pointer.
void TTurndeskSettings::AddCheckBox(QWidget* parent, int number, const QString& caption, const QString& hint,
                                    int left, int top, int width) {
    const std::string name = "CheckBox" + std::to_string(number);
    checkBoxes_[static_cast<size_t>(number - 1)] = MakeCheck(parent, name.c_str(), caption, hint, left, top, width);
}

// Takes numbers 1 to 16 and stores the field at number - 1. It returns the field so that the
// caller can add limits such as a maximum length.
QLineEdit* TTurndeskSettings::AddEdit(QWidget* parent, int number, const QString& hint, int left, int top, int width) {
    const std::string name = "Edit" + std::to_string(number);
    return edits_[static_cast<size_t>(number - 1)] = MakeEdit(parent, name.c_str(), hint, left, top, width);
}

// Creates the controller-wide controls. The boxes are created row by row rather than by number,
// because Qt's default Tab order follows creation.
void TTurndeskSettings::BuildLeftGroup() {
    GroupBox1_ = new QGroupBox(QStringLiteral("Settings"), this);
    GroupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    PlaceDesign(GroupBox1_, 0, 0, kLeftGroupWidth, kGroupHeight);
    QWidget* g = GroupBox1_;

    AddCheckBox(g, 7, QStringLiteral("AutoRot"), QStringLiteral("Start rotating when releasing Mouse"), 10, 22, 90);
    AddCheckBox(g, 9, QStringLiteral("Azi"), QStringLiteral("Show AZI on rotatorview"), 108, 22, 82);
    AddCheckBox(g, 6, QStringLiteral("ZRK.LIB"), QStringLiteral("Use ZRK.LIB to find locator."), 10, 44, 90);
    AddCheckBox(g, 10, QStringLiteral("MyLoc"), QStringLiteral("Show MyLocator in rotatorview"), 108, 44, 82);
    AddCheckBox(g, 5, QStringLiteral("Sound"), QStringLiteral("Play sound when rotating"), 10, 66, 90);

    MakeLabel(g, "Label5", QStringLiteral("MyLocator"), 10, 98, 92);
    QLineEdit* edit5 = AddEdit(g, 5, QStringLiteral("Your WW-locator"), 108, 94, 80);
    edit5->setMaxLength(static_cast<int>(kLocatorLength));
    UpperCaseWhileTyping(edit5);

    RadioGroup2_ = new QGroupBox(QStringLiteral("Use port:"), g);
    RadioGroup2_->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2_->setToolTip(QStringLiteral("Must restart ZERODIDA after changing this setting."));
    PlaceDesign(RadioGroup2_, 8, 124, 182, 64);
    // The button ids 0 and 1 also serve as page indexes of the notebook below, where "Par" is
    // added first and "PCIO" second. RadioGroup2Click passes the id straight to the notebook, so
    // the pages must keep that order.
    portGroup_ = new QButtonGroup(this);
    const QString items[2] = {QStringLiteral("Parallel (e.g. 8255)"), QStringLiteral("PCIO (via RUZEVAD)")};
    for (int i = 0; i < 2; ++i) {
        portItems_[i] = new QRadioButton(items[i], RadioGroup2_);
        PlaceDesign(portItems_[i], 10, 20 + 20 * i, 166, 18);
        portGroup_->addButton(portItems_[i], i);
    }
    // idClicked comes from a click, not from setChecked. Code that selects a port itself has to
    // switch the page as well, as FormActivate does.
    connect(portGroup_, &QButtonGroup::idClicked, this, [this](int) { RadioGroup2Click(); });

    TabbedNotebook1_ = new QTabWidget(g);
    TabbedNotebook1_->setObjectName(QStringLiteral("TabbedNotebook1"));
    TabbedNotebook1_->tabBar()->setFont(DesignFont(11, false));
    PlaceDesign(TabbedNotebook1_, 8, 194, 182, 234);

    // Created without a parent; addTab below hands the page and the controls on it to the
    // notebook, which then owns them.
    auto* par = new QWidget;
    par->setObjectName(QStringLiteral("PagePar"));
    MakeLabel(par, "Label1", QStringLiteral("Input"), 6, 4, 80);
    AddEdit(par, 1, QStringLiteral("Input port adress in $hex or decimal 0-$FFFF"), 6, 20, 72);
    AddCheckBox(par, 2, QStringLiteral("Invert"),
                QStringLiteral("Invert input from rotator control logic."), 86, 22, 84);
    MakeLabel(par, "Label2", QStringLiteral("Output"), 6, 48, 80);
    AddEdit(par, 2, QStringLiteral("Output port adress in $hex or decimal 0-$FFFF"), 6, 64, 72);
    AddCheckBox(par, 3, QStringLiteral("Invert"),
                QStringLiteral("Invert Output to rotator control logic."), 86, 66, 84);
    MakeLabel(par, "Label3", QStringLiteral("Init"), 6, 92, 80);
    AddEdit(par, 3, QStringLiteral("Initialization port adress in $hex or decimal 0-$FFFF"), 6, 108, 72);
    AddCheckBox(par, 1, QStringLiteral("Re-Init"),
                QStringLiteral("Re-Send Init-string to initport at any command."), 86, 110, 84);
    MakeLabel(par, "Label4", QStringLiteral("Init string"), 6, 136, 160);
    AddEdit(par, 4, QStringLiteral("Initilazation string in $hex or decimal, separated by comma's."), 6, 152, 164)
        ->setMaxLength(static_cast<int>(kInitLength));
    CheckBoxSimulated_ = MakeCheck(
        par, "CheckBoxSimulated", QStringLiteral("Simulated card"),
        QStringLiteral("Use the simulated card instead of the parallel card (takes effect at the next start)."), 6,
        182, 164);
    TabbedNotebook1_->addTab(par, QStringLiteral("Par"));

    auto* pcio = new QWidget;
    pcio->setObjectName(QStringLiteral("PagePCIO"));
    MakeLabel(pcio, "Label15", QStringLiteral("card #"), 6, 10, 60);
    ComboBox2_ = new QComboBox(pcio);
    ComboBox2_->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2_->setToolTip(QStringLiteral("Choose PCIO-rack cardnumber"));
    // Card 1 stands at index 0. FormActivate subtracts 1 to select a card and ApplySettings adds
    // it again, so the items must stay consecutive from 1.
    for (int i = 1; i <= 16; ++i) ComboBox2_->addItem(QString::number(i));
    PlaceDesign(ComboBox2_, 70, 6, 72, kEditHeight);
    TabbedNotebook1_->addTab(pcio, QStringLiteral("PCIO"));

    auto* com = new QWidget;
    com->setObjectName(QStringLiteral("PageCom"));
    QLabel* label16 = MakeLabel(com, "Label16", QStringLiteral("ComPort:"), 6, 10, 72);
    ComboBox1_ = new QComboBox(com);
    ComboBox1_->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1_->setToolTip(QStringLiteral("Choose a free communications port"));
    for (int i = 1; i <= 8; ++i) ComboBox1_->addItem(QStringLiteral("COM %1").arg(i));
    PlaceDesign(ComboBox1_, 80, 6, 84, kEditHeight);
    // The list is hidden but still takes part: FormActivate selects the table's comPort in it and
    // ApplySettings writes the selection back. A comPort of 3 selects index 2 and is stored as 3
    // again, so an OK does not lose it.
    label16->setVisible(false);
    ComboBox1_->setVisible(false);
    TabbedNotebook1_->addTab(com, QString());
}

void TTurndeskSettings::BuildRightGroup() {
    GroupBox2_ = new QGroupBox(QStringLiteral("Rotator parameters"), this);
    GroupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    PlaceDesign(GroupBox2_, kLeftGroupWidth + 2, 0, kRightGroupWidth, kGroupHeight);
    QWidget* g = GroupBox2_;

    // Made top to bottom and left to right, which is the Tab order.
    std::vector<const SlotField*> byPlace;
    for (const SlotField& f : kSlotFields) byPlace.push_back(&f);
    std::stable_sort(byPlace.begin(), byPlace.end(), [](const SlotField* a, const SlotField* b) {
        return std::pair(a->place.top, a->place.left) < std::pair(b->place.top, b->place.left);
    });
    for (const SlotField* f : byPlace) {
        const FieldPlace& at = f->place;
        MakeLabel(g, f->label, QString::fromLatin1(f->caption), at.left, at.top, at.labelWidth);
        QLineEdit* edit =
            AddEdit(g, f->edit, QString::fromLatin1(f->hint), at.left, at.top + kLabelHeight, at.editWidth);
        if (f->text) edit->setMaxLength(static_cast<int>(kNameLength));
    }

    AddCheckBox(g, 4, QStringLiteral("Reverse Control"),
                QStringLiteral("Check if rotatation in wrong direction."), 10, 338, 158);

    RadioGroup1_ = new QGroupBox(QStringLiteral("Center Position"), g);
    RadioGroup1_->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1_->setToolTip(QStringLiteral("Center Scale position of Azi-rotator"));
    // The two positions side by side, which leaves room for the row above.
    PlaceDesign(RadioGroup1_, 10, 362, 158, 44);
    RadioButton1_ = new QRadioButton(QStringLiteral("North"), RadioGroup1_);
    RadioButton1_->setObjectName(QStringLiteral("RadioButton1"));
    PlaceDesign(RadioButton1_, 8, 20, 72, 18);
    RadioButton2_ = new QRadioButton(QStringLiteral("South"), RadioGroup1_);
    RadioButton2_->setObjectName(QStringLiteral("RadioButton2"));
    PlaceDesign(RadioButton2_, 82, 20, 72, 18);
    RadioButton2_->setChecked(true);

    // In the strip below the centre position: the slot's drive.
    DriveButton_ = new QPushButton(g);
    DriveButton_->setObjectName(QStringLiteral("DriveButton"));
    DriveButton_->setToolTip(QStringLiteral("Drive the rotator through the card or a rotator controller"));
    PlaceDesign(DriveButton_, 10, 409, 158, 20);
    connect(DriveButton_, &QPushButton::clicked, this, &TTurndeskSettings::DriveButtonClick);
    // Right of the name, in the smaller plain face of the tab captions: the
    // calibration assistant of this slot.
    CalibrateButton_ = new QPushButton(QStringLiteral("Calibrate\u2026"), g);
    CalibrateButton_->setObjectName(QStringLiteral("CalibrateButton"));
    CalibrateButton_->setToolTip(QStringLiteral("Find the stops and calibrate the rotator at known bearings"));
    CalibrateButton_->setFont(DesignFont(11, false));
    PlaceDesign(CalibrateButton_, 98, 38, 70, kEditHeight);
    QWidget::setTabOrder(Edit(6), CalibrateButton_);
    connect(CalibrateButton_, &QPushButton::clicked, this, &TTurndeskSettings::CalibrateButtonClick);
}

void TTurndeskSettings::CalibrateButtonClick() {
    if (!calibrate || !calibrate(this, slot_)) return;
    const RotorSlot& s = table_.Slot(slot_);
    for (const SlotField& f : kSlotFields)
        if (f.number == &RotorSlot::MinInput || f.number == &RotorSlot::CenterInput || f.number == &RotorSlot::MaxInput)
            Edit(f.edit)->setText(f.Shown(s));
}

void TTurndeskSettings::ShowDrive() {
    DriveButton_->setText(drive_.drive == DriveKind::Hamlib
                              ? QStringLiteral("Drive: controller %1...").arg(drive_.model)
                              : QStringLiteral("Drive: card..."));
}

void TTurndeskSettings::DriveButtonClick() {
    // The drive dialog works on a copy, so a cancelled edit leaves drive_ as it was. Even an
    // accepted one stays in drive_ until ApplySettings stores it in the slot. Calling an empty
    // std::function would throw, hence the test of editDrive first.
    SlotDriveSettings edited = drive_;
    if (editDrive && editDrive(this, slot_, edited)) drive_ = edited;
    ShowDrive();
}

void TTurndeskSettings::BuildButtons() {
    // Makes one button of the bottom row. The three lefts are 8, 144 and 280; the last button ends
    // at 370 of 378, and the row ends at 434 + 9 + 31 = 474 of 481.
    auto button = [this](const char* name, const QString& caption, const QString& hint, int left) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        PlaceDesign(b, left, kGroupHeight + 9, 90, 31);
        return b;
    };
    Save_ = button("Save", QStringLiteral("Save"), QStringLiteral("Accept & Save current settings in INI"), 8);
    Cancel_ = button("Cancel", QStringLiteral("Cancel"), QStringLiteral("Do NOT accept changes and return"), 144);
    Button1_ = button("Button1", QStringLiteral("OK"), QStringLiteral("Accept changes and return."), 280);
    // OK answers Enter; Escape closes the dialog as Cancel does.
    Button1_->setDefault(true);
    connect(Save_, &QPushButton::clicked, this, &TTurndeskSettings::SaveClick);
    connect(Cancel_, &QPushButton::clicked, this, &TTurndeskSettings::CancelClick);
    connect(Button1_, &QPushButton::clicked, this, &TTurndeskSettings::Button1Click);
}

// The controls must be filled before exec, which returns only once the dialog is closed. The
// result is QDialog::Accepted after OK or a successful Save, and QDialog::Rejected after Cancel or
// Escape.
int TTurndeskSettings::Open(bool hintsOn) {
    hints_->SetOn(hintsOn);
    FormActivate();
    CentreOnScreen(this);
    return exec();
}

void TTurndeskSettings::showEvent(QShowEvent* event) {
    // A title and a border, no system menu or boxes: the buttons close it.
    SetFrameParts(this, FrameParts{});
    QDialog::showEvent(event);
}

bool TTurndeskSettings::HintsOn() const { return hints_->IsOn(); }

// The checked id is 0 or 1, or -1 when no button is checked, which is what QButtonGroup reports in
// that case.
int TTurndeskSettings::RadioGroup2Index() const { return portGroup_->checkedId(); }

void TTurndeskSettings::SetRadioGroup2Index(int index) {
    // A radio group keeps its index within its items: a higher index chooses
    // the last item.
    index = std::clamp(index, -1, 1);
    if (index < 0) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while both are cleared and then restored.
        portGroup_->setExclusive(false);
        for (QRadioButton* item : portItems_) item->setChecked(false);
        portGroup_->setExclusive(true);
        return;
    }
    // Leaves the notebook page alone, since setChecked does not raise idClicked.
    portItems_[index]->setChecked(true);
}

void TTurndeskSettings::FormActivate() {
    slot_ = std::clamp<int>(table_.SelectedRotor, 1, kSlotCount);
    const RotorSlot& s = table_.Slot(slot_);
    openedWith_ = NextStart();

    Edit(1)->setText(Decimal(openedWith_.InputPort));
    Edit(2)->setText(Decimal(openedWith_.OutputPort));
    Edit(3)->setText(Decimal(openedWith_.InitPort));
    CheckBoxSimulated_->setChecked(openedWith_.portAccess == PortAccess::Simulated);
    Edit(4)->setText(QString::fromStdString(table_.Init));
    Edit(5)->setText(QString::fromStdString(table_.Locator));
    CheckBox2()->setChecked(table_.MaskXORInput == 255);
    CheckBox3()->setChecked(table_.MaskXOROutput == 255);
    CheckBox1()->setChecked(table_.Again);
    CheckBox7()->setChecked(table_.AutoRotate);
    CheckBox9()->setChecked(table_.ShowAzi);
    CheckBox10()->setChecked(table_.ShowMyLoc);
    if (s.CenterSouth) RadioButton2_->setChecked(true);
    else RadioButton1_->setChecked(true);
    GroupBox2_->setTitle(QStringLiteral("Current Rotator %1").arg(slot_));
    for (const SlotField& f : kSlotFields) Edit(f.edit)->setText(f.Shown(s));
    // An item number outside the list selects nothing; the list then shows
    // an empty text.
    const auto select = [](QComboBox* box, int item) { box->setCurrentIndex(item < box->count() ? item : -1); };
    select(ComboBox2_, table_.pcioPort - 1);
    select(ComboBox1_, table_.comPort - 1);
    CheckBox4()->setChecked(s.ReverseControl);
    drive_ = SlotDriveSettings::Of(s);
    ShowDrive();
    CalibrateButton_->setEnabled(static_cast<bool>(calibrate));
    CheckBox5()->setChecked(table_.Sound);
    CheckBox6()->setChecked(table_.UseLibrary);
    SetRadioGroup2Index(openedWith_.UsePCIO ? 1 : openedWith_.UseCOM ? 2 : 0);
    TabbedNotebook1_->setCurrentIndex(RadioGroup2Index());
}

void TTurndeskSettings::RadioGroup2Click() { TabbedNotebook1_->setCurrentIndex(RadioGroup2Index()); }

bool TTurndeskSettings::ValidateSettings() {
    // Always returns false, so each check below can report, move the focus and leave in a single
    // statement.
    const auto fail = [this](QWidget* field, const char* message) {
        ShowError(this, QString::fromLatin1(message));
        field->setFocus();
        return false;
    };
    // Only the fields of the chosen port are checked. With PCIO selected, neither the port
    // addresses nor the init string are examined here; an address that is not a number is caught
    // later by ApplySettings.
    if (RadioGroup2Index() == 1) {
        const std::optional<int64_t> card = ParseTypedNumber(ComboBox2_->currentText().toStdString());
        if (!card || *card < 1 || *card > 16) return fail(ComboBox2_, " Value must be between 0 and 16 ");
    } else {
        for (int n = 1; n <= 3; ++n)
            if (!InRange(Edit(n), 0, 65535)) return fail(Edit(n), " Value must be between 0 and $FFFF ");
        if (!InitStringParses(Edit(4)->text())) return fail(Edit(4), "Cannot parse init-string");
    }
    // CheckLocator reports 0 for a text it accepts. This check and the slot checks below run
    // whichever port is chosen.
    if (CheckLocator(Edit(5)->text().toStdString()) != 0) return fail(Edit(5), "Invalid WW-locator");
    // Stops at the first refused field. The name always passes, so its null message never reaches
    // fail.
    for (const SlotField& f : kSlotFields)
        if (!f.Accepts(Edit(f.edit))) return fail(Edit(f.edit), f.message);
    return true;
}

// Expects ValidateSettings to have passed. Most values go straight into table_, while the
// connection values are gathered in `next` and reach nextStart_ through keepNext. These values
// include the ones the program is running with, so they must not be written to table_ here.
bool TTurndeskSettings::ApplySettings() {
    table_.ShowAzi = CheckBox9()->isChecked();
    table_.ShowMyLoc = CheckBox10()->isChecked();

    // The connection settings go to the next start (see the header).
    ConnectionSettings next = NextStart();
    // Going back to the running values cancels the pending change. If the run uses input port 436,
    // an OK with 500 fills nextStart_, and a later OK with 436 empties it again. Both ways out of
    // this function must call it, or the edits in `next` are lost.
    const auto keepNext = [this, &next] {
        if (next == ConnectionSettings::Of(table_)) nextStart_.reset();
        else nextStart_ = next;
    };
    // Indexed by field number minus one, so the order must match Edit1, Edit2 and Edit3. The
    // values are narrowed to 16 bits: with PCIO chosen, where no range check ran, 70000 is stored
    // as 4464.
    uint16_t* const ports[3] = {&next.InputPort, &next.OutputPort, &next.InitPort};
    for (int n = 1; n <= 3; ++n) {
        // Not examined while PCIO is chosen, but converted all the same.
        const std::optional<int64_t> port = NumberIn(Edit(n));
        if (!port) {
            // The ports converted so far are kept although the apply fails. With 500 in Edit1 and
            // "abc" in Edit2, the next start already has input port 500, while the output and init
            // ports keep their earlier values.
            keepNext();
            ShowMessage(this, MessageKind::Error, kProgramTitle,
                        QStringLiteral("'%1' is not a valid integer value").arg(Edit(n)->text()));
            return false;
        }
        *ports[n - 1] = static_cast<uint16_t>(*port);
    }
    next.portAccess = CheckBoxSimulated_->isChecked() ? PortAccess::Simulated : PortAccess::Hardware;

    table_.Init = Utf8Prefix(Edit(4)->text(), kInitLength);
    next.UsePCIO = RadioGroup2Index() == 1;
    next.UseCOM = RadioGroup2Index() == 2;
    // Has to follow the last change to `next`, because it stores a copy.
    keepNext();
    // Turns the index back into a number counted from 1. An empty selection, index -1, is stored
    // as 0, which FormActivate again shows as no selection.
    table_.pcioPort = static_cast<uint8_t>(ComboBox2_->currentIndex() + 1);
    table_.comPort = static_cast<int16_t>(ComboBox1_->currentIndex() + 1);
    table_.Locator = Utf8Prefix(Edit(5)->text(), kLocatorLength);
    table_.MaskXORInput = CheckBox2()->isChecked() ? 255 : 0;
    table_.MaskXOROutput = CheckBox3()->isChecked() ? 255 : 0;
    table_.Again = CheckBox1()->isChecked();
    table_.UseLibrary = CheckBox6()->isChecked();

    RotorSlot& s = table_.Slot(slot_);
    // Runs over the same rows that ValidateSettings checked, so a row added to kSlotFields is
    // stored without further code here.
    for (const SlotField& f : kSlotFields) f.Store(Edit(f.edit), s);
    s.ReverseControl = CheckBox4()->isChecked();
    table_.Sound = CheckBox5()->isChecked();
    table_.AutoRotate = CheckBox7()->isChecked();
    s.CenterSouth = RadioButton2_->isChecked();
    drive_.StoreInto(s);

    // Must come after the slot fields and CenterSouth are stored, since the tables are computed
    // from them. With inputs 10, 128 and 245, range 360 and centre south, input 10 maps to 0, 128
    // to 180 and 245 to 360. The tables of all slots are rebuilt, not just the edited one.
    BuildCalibration(table_);
    return true;
}

void TTurndeskSettings::TellAboutNextStart(bool saved) {
    // Compares with the state at opening, not with the running table. A change accepted in an
    // earlier opening is therefore not announced again unless it is changed once more.
    if (NextStart() == openedWith_) return;
    ShowMessage(this, MessageKind::Information, kProgramTitle,
                saved ? QStringLiteral("The new port settings take effect when ZRK Rotator is started again.")
                      : QStringLiteral("The new port settings take effect when ZRK Rotator is started again, "
                                       "once they have been saved with Save."));
}

void TTurndeskSettings::Button1Click() {
    // ApplySettings runs only when the checks pass. If either returns false the dialog stays open
    // for a correction.
    if (!ValidateSettings() || !ApplySettings()) return;
    TellAboutNextStart(false);
    accept();
}

void TTurndeskSettings::SaveClick() {
    if (!ValidateSettings() || !ApplySettings()) return;
    // The file gets the settings for the next start; the run keeps its own.
    RotorTable toSave = table_;
    NextStart().StoreInto(toSave);
    const SettingsWriteResult written = SaveSettings(toSave, links_, settingsFile_);
    if (!written.ok) {
        std::fprintf(stderr, "zerodida: %s: %s\n", written.message.c_str(), written.reason.c_str());
        ShowMessage(this, MessageKind::Error, kProgramTitle, QString::fromStdString(written.message));
        return;
    }
    TellAboutNextStart(true);
    accept();
}

// Writes nothing to the table. Edits left in the controls and in drive_ are replaced when
// FormActivate runs at the next opening.
void TTurndeskSettings::CancelClick() { reject(); }

}  // namespace zrk
