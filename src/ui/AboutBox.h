// SPDX-License-Identifier: GPL-3.0-or-later
// Help > About: the program's name, version and the maker's notices.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zrk {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    // Sets the title and texts as Help > About shows them.
    void Prepare();

    QLabel* ProductName() const { return ProductName_; }
    QLabel* Version() const { return Version_; }
    QLabel* NoticeLine(int n) const { return notices_[n]; }
    QPushButton* Button1() const { return Button1_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* ProgramIcon_ = nullptr;
    QLabel* ProductName_ = nullptr;
    QLabel* Version_ = nullptr;
    QLabel* notices_[3] = {nullptr, nullptr, nullptr};
    QPushButton* Button1_ = nullptr;
};

}  // namespace zrk
