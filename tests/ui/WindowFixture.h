// SPDX-License-Identifier: GPL-3.0-or-later
// A main window on a rotor table of the test's own, with fake ports, its
// timers parked so that the test runs ticks and refreshes by hand, and every
// message box and beep recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "support/DesignChild.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"
#include "ui/MainWindow.h"

namespace zrk::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageHandler([this](const MessageRecord& m) { messages.push_back(m); });
        SetBeepHandler([this] { ++beeps; });
        EnableWithFileDefaults(table, 1, "Tower");
        Configure();
        BuildCalibration(table);
        window = std::make_unique<TForm1>(table, ports, services);
        window->FormCreate();
        Park();
    }
    void TearDown() override {
        window.reset();
        SetMessageHandler(nullptr);
        SetBeepHandler(nullptr);
    }
    // Tests adjust the table or services here, before the window exists.
    virtual void Configure() {}

    // The window's control of that design name.
    template <class T>
    T* Find(const char* name) const {
        return DesignChild<T>(*window, name);
    }
    // The number label of the slot.
    QLabel* SlotLabel(int slot) const {
        static const char* const names[] = {"Label10", "Label12", "Label11", "Label13"};
        return Find<QLabel>(names[slot - 1]);
    }

    // Timers far in the future: ticks and refreshes run only when called.
    void Park() {
        for (const char* name : {"Timer1", "Timer2"}) {
            Find<QTimer>(name)->setInterval(3600 * 1000);
            Find<QTimer>(name)->stop();
        }
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) window->Timer1Timer();
    }
    void Refresh() { window->Timer2Timer(); }
    void Type(const QString& text) {
        Find<QLineEdit>("Edit1")->setText(text);
        window->Button5Click();
    }

    RotorTable table;
    FakePorts ports;
    MainWindowServices services;
    std::unique_ptr<TForm1> window;
    std::vector<MessageRecord> messages;
    int beeps = 0;
};

}  // namespace zrk::test
