// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "Version.h"
#include "platform/DesignSize.h"
#include "platform/MessageBox.h"
#include "platform/WindowFrame.h"
#include "ui/Pictures.h"

namespace zrk {
namespace {

// Builds the fixed-size box: an upper panel with icon, name, version and three notice lines, and a
// lower one with the OK button. The constructor lays everything out in design units through
// PlaceDesign and sets the last two notices. Prepare supplies the window title, name, version and
// first notice, so it has to run before the box is shown.
QLabel* TextLabel(QWidget* parent, int l, int t, int w, int h, int pixelSize, QColor colour, Qt::Alignment align) {
    auto* label = new QLabel(parent);
    PlaceDesign(label, l, t, w, h);
    label->setFont(DesignFont(pixelSize));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAlignment(align);
    return label;
}

const char* const kMakerLine = "Turns and shows up to four antenna rotators";
const char* const kMakerName = "The ZRK Rotator developers";
const char* const kMakerAddress = "zrkrotator.org";

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    // Fixed dialog frame without system menu, minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Scaled(369), Scaled(286));
    setFont(DesignFont(17));

    auto* Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    // The panels stack: this one ends at 191, where Panel3 begins, and 191 + 92 = 283 leaves 3 of
    // the 286 units free below.
    PlaceDesign(Panel1, 0, 0, 369, 191);
    ProgramIcon_ = new QLabel(Panel1);
    PlaceDesign(ProgramIcon_, 10, 10, 41, 41);
    ProgramIcon_->setPixmap(GlobePicture(Scaled(41)));
    ProgramIcon_->setScaledContents(true);
    ProductName_ = TextLabel(Panel1, 60, 20, 150, 25, 20, QColor(0, 0, 255), Qt::AlignLeft | Qt::AlignVCenter);
    Version_ = TextLabel(Panel1, 217, 20, 119, 25, 20, QColor(0, 0, 255), Qt::AlignRight | Qt::AlignVCenter);
    // The notices follow each other without gaps: 96 + 25 = 121, 121 + 25 = 146, and 146 + 43 =
    // 189. With x running from 2 to 367 they stay clear of the panel's border, 2 wide.
    notices_[0] = TextLabel(Panel1, 2, 96, 365, 25, 17, QColor(0, 0, 255), Qt::AlignCenter);
    notices_[0]->setWordWrap(true);
    notices_[1] = TextLabel(Panel1, 2, 121, 365, 25, 17, Qt::black, Qt::AlignCenter);
    notices_[1]->setText(QString::fromUtf8(kMakerName));
    notices_[2] = TextLabel(Panel1, 2, 146, 365, 43, 17, QColor(255, 255, 0), Qt::AlignCenter);
    // A label does not paint its own background by default, so without this the grey bar would not
    // appear.
    notices_[2]->setAutoFillBackground(true);
    // Starts from the label's own palette, which keeps the yellow text set by TextLabel.
    QPalette bar = notices_[2]->palette();
    bar.setColor(QPalette::Window, QColor(128, 128, 128));
    notices_[2]->setPalette(bar);
    notices_[2]->setText(QString::fromUtf8(kMakerAddress));

    auto* Panel3 = new QFrame(this);
    PlaceDesign(Panel3, 0, 191, 369, 92);
    Button1_ = new QPushButton(QStringLiteral("OK"), Panel3);
    PlaceDesign(Button1_, 280, 50, 81, 31);
    Button1_->setDefault(true);
    // OK is the default and the cancel button: Enter and Esc both press it.
    connect(Button1_, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // A title and a border, nothing else: OK, Enter and Esc close the box.
    SetFrameParts(this, FrameParts{});
    QDialog::showEvent(event);
}

// Only replaces texts, so calling it again before another showing does no harm.
void TAboutBox::Prepare() {
    setWindowTitle(QStringLiteral("About ZRK Rotator"));
    ProductName_->setText(kProgramTitle);
    Version_->setText(QStringLiteral("Version ") + QString::fromLatin1(kVersion));
    notices_[0]->setText(QString::fromUtf8(kMakerLine));
}

}  // namespace zrk
