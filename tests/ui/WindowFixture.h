// SPDX-License-Identifier: GPL-3.0-or-later
// A main window on a rotor table of the test's own, with fake ports under
// the card's drives (or the drives a test gives) and a heartbeat over them,
// its timers parked so that the test runs ticks and refreshes by hand, and
// every message box and beep recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/Heartbeat.h"
#include "io/ProgramDrives.h"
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
        heartbeat = std::make_unique<Heartbeat>(table, windowDrives ? *windowDrives : cardDrives);
        window = std::make_unique<TForm1>(*heartbeat, services);
        window->FormCreate();
        Park();
    }
    void TearDown() override {
        window.reset();
        SetMessageHandler(nullptr);
        SetBeepHandler(nullptr);
    }
    // Tests adjust the table, the services or the drives here, before the
    // window exists.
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
    // The drives of the window: every slot on the card, on the fake ports,
    // unless a test gives others.
    ProgramDrives cardDrives{table, ports};
    RotorDrives* windowDrives = nullptr;
    MainWindowServices services;
    std::unique_ptr<Heartbeat> heartbeat;
    std::unique_ptr<TForm1> window;
    std::vector<MessageRecord> messages;
    int beeps = 0;
};

}  // namespace zrk::test
