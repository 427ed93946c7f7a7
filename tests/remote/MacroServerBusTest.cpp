// SPDX-License-Identifier: GPL-3.0-or-later
// The macro server on a private session bus, with gdbus as the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QStringList>

#include "control/RotorControl.h"
#include "platform/DesktopBus.h"
#include "platform/MessageBox.h"
#include "platform/NumberGrammars.h"
#include "remote/MacroServer.h"
#include "support/BusTestSupport.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::Gdbus;
using test::GdbusCall;

// Stands in for the main window: records what a macro asks of it, and its
// go-to entry handles azimuths the way the real one does, through
// RotorCommand for the selected slot.
class TestHost : public MacroTarget {
public:
    explicit TestHost(RotorTable& table) : table_(table) {}
    void SelectRotor(int slot) override {
        table_.SelectedRotor = static_cast<uint8_t>(slot);
        log << QStringLiteral("select %1").arg(slot);
    }
    void SetEntryText(const QString& text) override {
        entry = text;
        log << QStringLiteral("entry ") + text;
    }
    void GoToEntry() override {
        log << QStringLiteral("goto");
        const auto azimuth = ParseTypedNumber(entry.toStdString());
        if (!azimuth || *azimuth < 0 || *azimuth > 360) return;
        uint16_t out = 0, in = 0;
        RotorCommand(table_, table_.SelectedRotor, kMove, static_cast<uint16_t>(*azimuth), lastResult, out, in);
    }
    void Activate() override { ++activations; }

    QStringList log;
    QString entry;
    int16_t lastResult = 0;
    int activations = 0;

private:
    RotorTable& table_;
};

const QString kService = QStringLiteral("org.zrkrotator.zerodida");
const QString kExecute = QStringLiteral("org.zrkrotator.Dde.Execute");
const QString kTopic = QStringLiteral("ZEROdidaServer");

class MacroServerBus : public ::testing::Test {
protected:
    void SetUp() override {
        t.AcceptRemote = true;
        test::EnableWithFileDefaults(t, 1, "Rotor-1");
        test::EnableWithFileDefaults(t, 2, "rot 2 Süd");
        test::EnableWithFileDefaults(t, 4, "Beam");
        t.Slot(4).Enabled = false;  // named, but off (as PCIO mode leaves it)
        BuildCalibration(t);
        ASSERT_EQ(bus::ClaimServiceName(kService), bus::NameClaim::Registered);
        ASSERT_TRUE(server.Export());
        SetMessageHandler([this](const MessageRecord& m) { messages << m.text; });
    }
    void TearDown() override {
        SetMessageHandler(nullptr);
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/"));
        QDBusConnection::sessionBus().interface()->unregisterService(kService);
    }
    test::GdbusResult Send(const QString& macro, const QString& topic = kTopic) {
        return Gdbus(kService, kExecute, {topic, macro});
    }

    RotorTable t;
    TestHost host{t};
    MacroServer server{t, host};
    QStringList messages;
};

TEST_F(MacroServerBus, MacrosOverTheBus) {
    const QStringList slot4 = {"select 4", "entry JO22AB", "goto"};
    struct {
        QString macro;
        QStringList log;
        QString message;  // empty: none
    } cases[] = {
        // Both slots whose names hold "rot", in any case, in slot order.
        {"1JO22ABROT", {"select 1", "entry JO22AB", "goto", "select 2", "entry JO22AB", "goto"}, {}},
        // Lower-case target and fragment are upper-cased.
        {"1jo22abbea", slot4, {}},
        // Ten characters, eleven bytes.
        {"1JO22ABsüd", {"select 2", "entry JO22AB", "goto"}, {}},
        {"1JO22ABXYZ", {}, {}},
        {"1JO22ABRO", {}, "Unknown Macro 1JO22ABRO"},
        {"1JO22ABROTX", {}, "Unknown Macro 1JO22ABROTX"},
        {"2JO22ABROT", {}, "Unknown Macro 2JO22ABROT"},
        // Only the first line counts.
        {"1JO22ABBEA\n2JO22ABROT", slot4, {}},
        {"1JO22ABBEA\r\nsecond line", slot4, {}},
        {"1JO22ABROTX\n1JO22ABBEA", {}, "Unknown Macro 1JO22ABROTX"},
        {"\n1JO22ABBEA", {}, "Unknown Macro "},
        // A long line is quoted up to 255 characters.
        {QString(300, u'x'), {}, "Unknown Macro " + QString(255, u'x')},
        // No line at all.
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        host.log.clear();
        messages.clear();
        const auto result = Send(c.macro);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(c.macro) << qPrintable(result.errors);
        EXPECT_EQ(host.log, c.log) << qPrintable(c.macro);
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << qPrintable(c.macro);
    }
}

TEST_F(MacroServerBus, TheLaterOfTwoMatchingSlotsStaysSelected) {
    t.SelectedRotor = 4;
    EXPECT_EQ(Send("1   180ROT").exitCode, 0);
    EXPECT_EQ(t.SelectedRotor, 2);
    // Both moved: the go-to entry ran for each.
    EXPECT_TRUE(t.Slot(1).TurnLeft || t.Slot(1).TurnRight);
    EXPECT_TRUE(t.Slot(2).TurnLeft || t.Slot(2).TurnRight);
}

TEST_F(MacroServerBus, DisabledSlotIsSelectedButNotMoved) {
    EXPECT_EQ(Send("1   180BEA").exitCode, 0);
    EXPECT_EQ(t.SelectedRotor, 4);
    EXPECT_EQ(host.lastResult, -1);
    EXPECT_FALSE(t.Slot(4).TurnLeft || t.Slot(4).TurnRight || t.Slot(4).ReleaseRequest);
}

// Right after start, before a slot's first reading, its move is refused
// and the caller is told so; the other named slot moves.
TEST_F(MacroServerBus, ASlotWithoutAReadingIsNotMovedAndTheCallerIsTold) {
    t.Slot(2).HasReading = false;
    const auto result = Send("1   180ROT");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.errors.contains("rotor slot 2 has no reading yet")) << qPrintable(result.errors);
    EXPECT_TRUE(t.Slot(1).TurnLeft || t.Slot(1).TurnRight);
    EXPECT_FALSE(t.Slot(2).TurnLeft || t.Slot(2).TurnRight || t.Slot(2).ReleaseRequest);
    t.Slot(2).HasReading = true;
    EXPECT_EQ(Send("1   180ROT").exitCode, 0);
    EXPECT_TRUE(t.Slot(2).TurnLeft || t.Slot(2).TurnRight);
}

TEST_F(MacroServerBus, NothingHappensWhileRemoteIsNotAccepted) {
    t.AcceptRemote = false;
    for (const QString macro : {"1JO22ABROT", "2JO22ABROT", "1JO22ABRO"}) {
        const auto result = Send(macro);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.errors);  // still acknowledged
    }
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(t.SelectedRotor, 1);
    EXPECT_FALSE(t.Slot(1).ReleaseRequest);
}

TEST_F(MacroServerBus, ReplyComesOnlyAfterTheMessageBoxIsAnswered) {
    std::unique_ptr<GdbusCall> call;
    bool clientWaitedForBox = false;
    QElapsedTimer clock;
    qint64 answeredAtMs = -1;
    SetMessageHandler([&](const MessageRecord& m) {
        messages << m.text;
        // The operator reads the box for a while; the timers and the bus
        // go on meanwhile.
        test::Spin(300);
        clientWaitedForBox = call->Running();
        answeredAtMs = clock.elapsed();
    });
    clock.start();
    call = std::make_unique<GdbusCall>(kService, kExecute, QStringList{kTopic, "2JO22ABROT"});
    ASSERT_TRUE(call->Finish());
    const qint64 repliedByMs = clock.elapsed();
    EXPECT_EQ(call->ExitCode(), 0) << qPrintable(call->Errors());
    EXPECT_EQ(messages, QStringList{"Unknown Macro 2JO22ABROT"});
    EXPECT_TRUE(clientWaitedForBox);
    EXPECT_GE(repliedByMs, answeredAtMs);
}

TEST_F(MacroServerBus, AnExecuteDuringAMessageBoxWaitsForIt) {
    std::unique_ptr<GdbusCall> second;
    QStringList seenDuringBox;
    bool secondUnansweredDuringBox = false;
    SetMessageHandler([&](const MessageRecord& m) {
        messages << m.text;
        if (second) return;
        second = std::make_unique<GdbusCall>(kService, kExecute, QStringList{kTopic, "1JO22ABBEA"});
        test::Spin(300);
        seenDuringBox = host.log;
        secondUnansweredDuringBox = second->Running();
    });
    const auto first = Send("1JO22ABRO");
    EXPECT_EQ(first.exitCode, 0);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->Finish());
    EXPECT_EQ(second->ExitCode(), 0);
    EXPECT_TRUE(seenDuringBox.isEmpty());  // not carried out inside the box
    EXPECT_TRUE(secondUnansweredDuringBox);  // nor acknowledged before it is
    EXPECT_EQ(host.log, (QStringList{"select 4", "entry JO22AB", "goto"}));
}

// A close signal came while a box was open: the executes that waited for
// it are answered with an error, and no further box opens (it would outlive
// the main window and keep the program running).
TEST_F(MacroServerBus, OnceClosingWaitingExecutesGetAnErrorAndNoBox) {
    std::unique_ptr<GdbusCall> waiting;
    SetMessageHandler([&](const MessageRecord& m) {
        messages << m.text;
        if (waiting) return;
        waiting = std::make_unique<GdbusCall>(kService, kExecute, QStringList{kTopic, "1JO22ABRO"});
        test::Spin(300);
        t.Closing = true;
    });
    EXPECT_EQ(Send("2JO22ABROT").exitCode, 0);
    ASSERT_TRUE(waiting && waiting->Finish());
    EXPECT_NE(waiting->ExitCode(), 0);
    EXPECT_TRUE(waiting->Errors().contains("closing")) << qPrintable(waiting->Errors());
    EXPECT_EQ(messages, QStringList{"Unknown Macro 2JO22ABROT"});
    const auto late = Send("1JO22ABRO");
    EXPECT_NE(late.exitCode, 0);
    EXPECT_EQ(messages.size(), 1);
}

// While a box is open, at most kWaitingExecuteLimit executes wait; the one
// beyond is answered with an error at once, while the box is still open.
TEST_F(MacroServerBus, WaitingExecutesAreBounded) {
    std::vector<std::unique_ptr<GdbusCall>> calls;
    bool answeredDuringBox = false;
    SetMessageHandler([&](const MessageRecord& m) {
        messages << m.text;
        if (!calls.empty()) return;
        for (size_t n = 0; n <= kWaitingExecuteLimit; ++n)
            calls.push_back(std::make_unique<GdbusCall>(kService, kExecute, QStringList{kTopic, "1JO22ABXYZ"}));
        answeredDuringBox = test::WaitFor(
            [&] { return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return !c->Running(); }); },
            10000);
    });
    EXPECT_EQ(Send("2JO22ABROT").exitCode, 0);
    EXPECT_TRUE(answeredDuringBox);
    int refused = 0;
    for (auto& c : calls) {
        ASSERT_TRUE(c->Finish());
        if (c->ExitCode() != 0) {
            ++refused;
            EXPECT_TRUE(c->Errors().contains("waiting")) << qPrintable(c->Errors());
        }
    }
    EXPECT_EQ(refused, 1);
}

TEST_F(MacroServerBus, AMacroOverTheSizeLimitIsRefused) {
    const auto longest = Send(QString(kMacroSizeLimit, u'x'));
    EXPECT_EQ(longest.exitCode, 0) << qPrintable(longest.errors);
    EXPECT_EQ(messages, QStringList{"Unknown Macro " + QString(255, u'x')});
    const auto over = Send(QString(kMacroSizeLimit + 1, u'x'));
    EXPECT_NE(over.exitCode, 0);
    EXPECT_TRUE(over.errors.contains("NotProcessed")) << qPrintable(over.errors);
    EXPECT_EQ(messages.size(), 1);
}

// The "Unknown Macro " box quotes what another program sent: as plain text,
// so that markup draws no headline, picture or link.
TEST_F(MacroServerBus, TheBoxShowsTheQuotedTextPlain) {
    SetMessageHandler(nullptr);
    const QString markup = QStringLiteral("<h1>Alarm</h1><img src=\"/etc/x.png\"><a href=\"file:///etc/passwd\">x</a>");
    std::optional<Qt::TextFormat> format;
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    poll.start(10);
    EXPECT_EQ(Send(markup).exitCode, 0);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_EQ(shown, "Unknown Macro " + markup);
}

TEST_F(MacroServerBus, TopicsAndItemsItDoesNotServe) {
    // The topic compares without regard to case.
    EXPECT_EQ(Send("1JO22ABBEA", "zerodidaSERVER").exitCode, 0);
    EXPECT_EQ(t.SelectedRotor, 4);
    host.log.clear();

    const QString notProcessed = QStringLiteral("org.zrkrotator.Dde.Error.NotProcessed");
    const auto other = Send("1JO22ABROT", "ZRK Rotator");
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(other.errors.contains(notProcessed)) << qPrintable(other.errors);
    EXPECT_TRUE(host.log.isEmpty());
    for (const char* method : {"Request", "Advise", "Unadvise"}) {
        const auto r = Gdbus(kService, QStringLiteral("org.zrkrotator.Dde.") + method, {kTopic, "ZEROdidaMacro"});
        EXPECT_NE(r.exitCode, 0) << method;
        EXPECT_TRUE(r.errors.contains(notProcessed)) << method << qPrintable(r.errors);
    }
}

TEST_F(MacroServerBus, ActivateBringsTheWindowToTheFront) {
    const auto r = Gdbus(kService, QStringLiteral("org.zrkrotator.Instance.Activate"), {});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.errors);
    EXPECT_EQ(host.activations, 1);
    EXPECT_TRUE(bus::ActivateRunningCopy(kService));
    EXPECT_EQ(host.activations, 2);
    EXPECT_FALSE(bus::ActivateRunningCopy(QStringLiteral("org.zrkrotator.nobody")));
}

TEST_F(MacroServerBus, ASecondCopyFindsTheNameTaken) {
    // Another program holding a name stands for another running copy.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    ASSERT_TRUE(other.interface()->registerService(QStringLiteral("org.zrkrotator.copy")).isValid());
    EXPECT_EQ(bus::ClaimServiceName(QStringLiteral("org.zrkrotator.copy")), bus::NameClaim::Taken);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

TEST(BusNames, ServiceNameFromProgramFileName) {
    struct {
        QString program;
        QString service;
    } cases[] = {
        {"zerodida", "org.zrkrotator.zerodida"}, {"RUZEVAD", "org.zrkrotator.RUZEVAD"},
        {"zero dida", "org.zrkrotator.zero_dida"}, {"2go", "org.zrkrotator._2go"},
        {"zérodida", "org.zrkrotator.z_rodida"},  {"", "org.zrkrotator._"},
    };
    for (const auto& c : cases) EXPECT_EQ(bus::ServiceName(c.program), c.service) << qPrintable(c.program);
}

}  // namespace
}  // namespace zrk
