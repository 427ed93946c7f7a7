// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus's link in the test's own process: what it says when a
// setting or the password file cannot be used (each naming the link, for
// the start's one box), and, with a real broker (tests/e2e/BrokerHarness.h)
// and the program's root and main window, the window's status area telling
// the connection, its loss and its return, while the turn under way goes
// on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTest>

#include "app/ProgramRoot.h"
#include "control/Steering.h"
#include "e2e/BrokerHarness.h"
#include "locator/TempDirectory.h"
#include "remote/MqttLink.h"
#include "remote/MqttPassword.h"
#include "support/RotorFixtures.h"
#include "ui/MainWindow.h"

namespace zrk {
namespace {

TEST(MqttLinkStart, SettingsThatCannotBeUsedAreSaidNamingTheLink) {
    test::TempDirectory dir;
    const std::string shared = dir.File("shared-password");
    ASSERT_TRUE(SaveMqttPassword("pw", shared, nullptr));
    ::chmod(shared.c_str(), 0644);
    const std::string fine = dir.File("mqtt-password");
    ASSERT_TRUE(SaveMqttPassword("pw", fine, nullptr));

    const struct {
        const char* what;
        void (*set)(LinkSettings&, const std::string& sharedFile, const std::string& fineFile);
        const char* said;
    } cases[] = {
        {"a broker that is no address", [](LinkSettings& l, auto&, auto&) { l.MqttBroker = "127.1:1883"; },
         "Station bus: MqttBroker \"127.1:1883\" is neither an IP address nor a host name"},
        {"a port out of range", [](LinkSettings& l, auto&, auto&) { l.MqttBroker = "127.0.0.1:0"; },
         "Station bus: MqttBroker \"127.0.0.1:0\" names no port"},
        {"a prefix with a wildcard", [](LinkSettings& l, auto&, auto&) { l.MqttTopic = "club/#"; },
         "Station bus: the topic prefix \"club/#\" holds a wildcard"},
        {"a password file others may read",
         [](LinkSettings& l, auto& sharedFile, auto&) {
             l.MqttUser = "zrk";
             l.MqttPasswordFile = sharedFile;
         },
         "must have mode 0600"},
        {"a password without a user", [](LinkSettings& l, auto&, auto& fineFile) { l.MqttPasswordFile = fineFile; },
         "Station bus: a password is set but MqttUser is empty"},
        {"a CA file that cannot be read", [](LinkSettings& l, auto&, auto&) { l.MqttCaFile = "/nonexistent/ca.pem"; },
         "Station bus: MqttCaFile /nonexistent/ca.pem cannot be read"},
        {"a station filter with '#'", [](LinkSettings& l, auto&, auto&) { l.MqttStation = "zrk-rotator/#"; },
         "Station bus: MqttStation \"zrk-rotator/#\" holds a '#'"},
    };
    for (const auto& c : cases) {
        RotorTable t;
        LinkSettings links;
        links.MqttControl = true;
        links.MqttTopic = "test/start";
        c.set(links, shared, fine);
        MqttLink link(t, links);
        QString error;
        EXPECT_FALSE(link.Start(&error)) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(error.contains("pw")) << "never the password";
    }
    // Off: nothing to start, nothing said.
    RotorTable t;
    LinkSettings off;
    off.MqttBroker = "nonsense";
    MqttLink link(t, off);
    QString error;
    EXPECT_TRUE(link.Start(&error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(MqttLinkStatus, TheWindowsStatusAreaTellsTheBrokerLostAndBack) {
    test::BrokerHarness broker;
    ASSERT_TRUE(broker.Ok()) << broker.Log().toStdString();
    test::TempDirectory dir;
    const std::string passwordFile = dir.File("mqtt-password");
    ASSERT_TRUE(SaveMqttPassword(test::BrokerHarness::kPassword, passwordFile, nullptr));

    ProgramRoot root;
    RotorTable& t = root.Table();
    t.portAccess = PortAccess::Simulated;
    test::EnableWithFileDefaults(t, 1, "HF beam");
    BuildCalibration(t);
    t.AcceptRemote = true;
    LinkSettings& links = root.Settings();
    links.MqttControl = true;
    links.MqttBroker = broker.Address().toStdString();
    links.MqttTopic = "test/status";
    links.MqttUser = test::BrokerHarness::kUser;
    links.MqttPasswordFile = passwordFile;
    root.MakeDrives();
    TForm1 window(root.Beat());
    window.FormCreate();
    window.show();
    root.StartLinks(
        LinkPlace{t, links, {}, window, [&window](const std::string& line) { window.ShowStatus(QString::fromStdString(line)); }});
    EXPECT_TRUE(root.StartProblemsText().empty()) << root.StartProblemsText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.StatusText().startsWith("Station bus: connected"); }, 10000))
        << window.StatusText().toStdString();

    auto* bus = broker.Watch("test/status/#");
    ASSERT_NE(bus, nullptr);
    // A move is taken once the slot has a reading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.Slot(1).HasReading; }, 5000));
    ASSERT_TRUE(broker.Publish("test/status/rotor/1/command", R"({"azimuth":200})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Turning(t.Slot(1)); }, 5000)) << bus->Lines().join("\n").toStdString();

    broker.Kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.StatusText().startsWith("Station bus: lost the broker"); }, 5000))
        << window.StatusText().toStdString();
    EXPECT_TRUE(Turning(t.Slot(1))) << "losing the broker stops nothing";
    EXPECT_EQ(t.Slot(1).MoveAzimuth, 200);
    ASSERT_TRUE(broker.Start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.StatusText().startsWith("Station bus: connected"); }, 10000))
        << window.StatusText().toStdString();
    root.StopLinks();
}

}  // namespace
}  // namespace zrk
