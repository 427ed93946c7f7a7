// SPDX-License-Identifier: GPL-3.0-or-later
// Without a session bus (a plain X session, a machine without one): the
// program starts and works on the ports, says once that remote control is
// unavailable, and PCIO mode falls back to port mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "io/ProgramDrives.h"
#include "support/CardTick.h"
#include "control/RotorControl.h"
#include "io/PcioLink.h"
#include "platform/DesktopBus.h"
#include "platform/MessageBox.h"
#include "remote/MacroServer.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

class NullTarget : public MacroTarget {
public:
    void SelectRotor(int slot) override { selected = slot; }
    void SetEntryText(const QString&) override {}
    void GoToEntry() override {}
    void Activate() override {}
    int selected = 0;
};

// Standard error of the process, caught in a file while it lives.
class CaughtStandardError {
public:
    CaughtStandardError() {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~CaughtStandardError() { Release(); }
    QString Text() {
        Release();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void Release() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

TEST(NoSessionBus, ProgramRunsOnThePortsAndSaysSoOnce) {
    RotorTable t;
    t.UsePCIO = true;
    t.AcceptRemote = true;
    test::EnableWithFileDefaults(t, 1, "Rotor");
    BuildCalibration(t);
    QStringList messages;
    SetMessageHandler([&](const MessageRecord& m) { messages << m.text; });

    // A RUZEVAD beside the program that would leave a mark if started.
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("started"));
    QFile fake(dir.filePath(QStringLiteral("RUZEVAD")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    CaughtStandardError caught;
    EXPECT_EQ(bus::ClaimServiceName(bus::OwnServiceName()), bus::NameClaim::Unavailable);
    NullTarget target;
    MacroServer server(t, target);
    EXPECT_FALSE(server.Export());
    PcioLink link(t.pcio, t.pcioPort);
    link.SetProgramDirectory(dir.path());
    test::FakePorts ports;
    ProgramDrives drives(t, ports, nullptr, &link);
    EXPECT_EQ(drives.OpenLinks(t), "Cannot connect to RUZEVAD");
    const QString said = caught.Text();

    EXPECT_EQ(said.count(QStringLiteral("remote control is unavailable")), 1) << qPrintable(said);
    EXPECT_TRUE(messages.isEmpty());  // the window shows the text
    EXPECT_FALSE(t.UsePCIO);
    EXPECT_FALSE(QFile::exists(mark));

    // Port mode from here on; the tick reads and writes the ports.
    test::CardTick(t, ports);
    EXPECT_EQ(ports.events.size(), 2u);
    link.SendDDE();
    link.Close();
    SetMessageHandler(nullptr);
}

}  // namespace
}  // namespace zrk

int main(int argc, char** argv) {
    // No bus to be found, and no display through which one could be started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zrk-no-bus");
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
