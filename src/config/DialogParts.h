// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the two settings dialogs share: centring, the gate that lets
// hover hints through only while hints are on, and text helpers.
#pragma once

#include <string>

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace zrk {

// Puts a top-level window, frame and all, in the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

// Swallows hover hints while switched off. Install it on every widget of a
// dialog with GuardHints().
class HintGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void SetOn(bool on) { on_ = on; }
    bool IsOn() const { return on_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool on_ = false;
};

// Installs `gate` on `root` and every widget inside it.
void GuardHints(QWidget* root, HintGate* gate);

// Makes the letters "a" to "z" that the operator types into `edit` upper
// case; every other character stays as typed, and a text that the program
// puts in stays as it is.
void UpperCaseWhileTyping(QLineEdit* edit);

// The field's text in UTF-8, cut to at most `maxCharacters` characters.
std::string Utf8Prefix(const QString& text, size_t maxCharacters);

}  // namespace zrk
