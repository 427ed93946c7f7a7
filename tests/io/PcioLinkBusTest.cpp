// SPDX-License-Identifier: GPL-3.0-or-later
// The PCIO link on a private session bus: against a scripted rack that the
// test steers call by call, and against the RUZEVAD stand-in.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "support/CardTick.h"
#include "control/RotorControl.h"
#include "io/PcioLink.h"
#include "io/PcioText.h"
#include "platform/DesktopBus.h"
#include "platform/MessageBox.h"
#include "support/BusTestSupport.h"
#include "support/FakePorts.h"
#include "support/RotorFixtures.h"

namespace zrk {
namespace {

using test::WaitFor;

const QString kRackService = QStringLiteral("org.zrkrotator.RUZEVAD");

// A rack program whose every answer the test controls, on a bus connection
// of its own, so that its traffic goes through the bus like a peer's.
class ScriptedRack : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zrkrotator.Dde")

public:
    ScriptedRack() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("rack"))) {
        connection_.registerObject(QStringLiteral("/"), this,
                                   QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
        connection_.interface()->registerService(kRackService);
    }
    ~ScriptedRack() override { Vanish(); }

    // Sets the item and sends the warm-link notice.
    void Publish(const QString& text) {
        item = text;
        Q_EMIT Changed(QStringLiteral("PCIOConv"), QStringLiteral("PCIOItem"));
    }
    void AnswerHeldExecutes() {
        for (const auto& call : held_) connection_.send(call.createReply());
        held_.clear();
    }
    // The rack program ends: its name loses its owner.
    void Vanish() {
        if (!connection_.isConnected()) return;
        connection_.unregisterObject(QStringLiteral("/"));
        connection_.interface()->unregisterService(kRackService);
        QDBusConnection::disconnectFromBus(QStringLiteral("rack"));
    }

    QString item = QStringLiteral("001001100");
    bool refuseAdvise = false;
    bool holdExecutes = false;
    QStringList executes;
    int requests = 0;
    int advises = 0;
    int unadvises = 0;

public Q_SLOTS:
    Q_SCRIPTABLE void Execute(const QString& topic, const QString& data) {
        EXPECT_EQ(topic, QStringLiteral("PCIOConv"));
        executes << data;
        if (!holdExecutes) return;
        setDelayedReply(true);
        held_.push_back(message());
    }
    Q_SCRIPTABLE QString Request(const QString& topic, const QString& itemName) {
        EXPECT_EQ(topic, QStringLiteral("PCIOConv"));
        EXPECT_EQ(itemName, QStringLiteral("PCIOItem"));
        ++requests;
        return item;
    }
    Q_SCRIPTABLE void Advise(const QString&, const QString&) {
        ++advises;
        if (refuseAdvise) sendErrorReply(QString::fromLatin1(bus::kNotProcessedError), QStringLiteral("refused"));
    }
    Q_SCRIPTABLE void Unadvise(const QString&, const QString&) { ++unadvises; }

Q_SIGNALS:
    Q_SCRIPTABLE void Changed(const QString& topic, const QString& item);

private:
    QDBusConnection connection_;
    std::vector<QDBusMessage> held_;
};

class PcioLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.UsePCIO = true;
        test::EnableWithFileDefaults(t, 1, "One");
        test::EnableWithFileDefaults(t, 2, "Two");
        SetMessageHandler([this](const MessageRecord& m) { messages << m.text; });
    }
    void TearDown() override { SetMessageHandler(nullptr); }

    RotorTable t;
    test::FakePorts ports;  // PCIO mode touches none
    QStringList messages;
};

class ScriptedRackTest : public PcioLinkTest {
protected:
    void SetUp() override {
        PcioLinkTest::SetUp();
        rack = std::make_unique<ScriptedRack>();
    }
    // Opens the link; the first value has been taken when it returns.
    void Open() {
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.Connected());
    }
    std::unique_ptr<ScriptedRack> rack;
    PcioLink link{t.pcio, t.pcioPort};
};

// The rack program knows nothing of the stand-in's question.
TEST_F(ScriptedRackTest, RackProgramIsNotTakenForTheStandIn) {
    Open();
    EXPECT_FALSE(link.PeerIsStandIn());
}

TEST_F(ScriptedRackTest, OpenAdvisesAndTakesTheFirstValue) {
    Open();
    EXPECT_TRUE(link.PCIOLinked());
    EXPECT_TRUE(t.UsePCIO);
    EXPECT_EQ(rack->advises, 1);
    EXPECT_EQ(t.pcio.PcioInput[0], 100);  // taken before Open returned
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScriptedRackTest, ItemTextsReachPcioInput) {
    Open();
    struct {
        QString text;
        uint8_t card;
        int16_t input2;  // PcioInput for slot 2 afterwards
    } cases[] = {
        {"001002200", 1, 200},
        {"001002201", 2, 200},  // foreign card
        {"001003100", 1, 200},  {"001002256", 1, 200}, {"00100210", 1, 200}, {"0010A2100", 1, 200},
        {"001002150xyz", 1, 150}, {"001002151\r\n", 1, 151}, {"  1  2  3", 1, 3},
        {"002002099", 2, 99},
        {"001002ÿ01", 1, 99},  // beyond single bytes: the field is invalid
    };
    int marker = 0;
    for (const auto& c : cases) {
        t.pcioPort = c.card;
        const int requests = rack->requests;
        rack->Publish(c.text);
        // The item holds one reading: the next one waits until this one
        // has been fetched. Answers come in order, so once a marker reading
        // for slot 1 is in, the text before it has been read.
        ASSERT_TRUE(WaitFor([&] { return rack->requests == requests + 1; }));
        ++marker;
        rack->Publish(QString::asprintf("%03d001%03d", c.card, marker));
        ASSERT_TRUE(WaitFor([&] { return t.pcio.PcioInput[0] == marker; })) << qPrintable(c.text);
        EXPECT_EQ(t.pcio.PcioInput[1], c.input2) << qPrintable(c.text);
    }
}

TEST_F(ScriptedRackTest, OneExecuteOutstandingAtATime) {
    Open();
    rack->holdExecutes = true;
    // Nothing goes out before a tick has built a command.
    link.SendDDE();
    t.pcio.PcioSendText.clear();
    link.SendDDE();
    test::Spin(50);
    EXPECT_TRUE(rack->executes.isEmpty());

    t.pcioPort = 12;
    t.pcio.PcioSendText = BuildPcioCommandText(12, 128);
    link.SendDDE();
    ASSERT_TRUE(WaitFor([&] { return rack->executes.size() == 1; }));
    EXPECT_EQ(rack->executes.front(), QStringLiteral("012128123"));

    // Two ticks while the first execute is unanswered: their texts are
    // dropped, and a notice meanwhile is missed.
    test::CardTick(t, ports);
    link.SendDDE();
    test::CardTick(t, ports);
    link.SendDDE();
    const int requestsBefore = rack->requests;
    rack->Publish(QStringLiteral("012002055"));
    test::Spin(100);
    EXPECT_EQ(rack->executes.size(), 1);
    EXPECT_EQ(rack->requests, requestsBefore);
    EXPECT_EQ(t.pcio.PcioInput[1], 0);

    rack->AnswerHeldExecutes();
    ASSERT_TRUE(WaitFor([&] { return !link.ExecuteOutstanding(); }));
    test::CardTick(t, ports);
    link.SendDDE();
    ASSERT_TRUE(WaitFor([&] { return rack->executes.size() == 2; }));
    EXPECT_EQ(rack->executes.back(), QString::fromStdString(t.pcio.PcioSendText));
    rack->AnswerHeldExecutes();
    ASSERT_TRUE(WaitFor([&] { return !link.ExecuteOutstanding(); }));
    rack->Publish(QStringLiteral("012002056"));
    ASSERT_TRUE(WaitFor([&] { return t.pcio.PcioInput[1] == 56; }));
}

TEST_F(ScriptedRackTest, RefusedAdviseStillSendsCommands) {
    rack->refuseAdvise = true;
    Open();
    EXPECT_TRUE(messages.isEmpty());
    rack->Publish(QStringLiteral("001001200"));
    t.pcio.PcioSendText = BuildPcioCommandText(1, 129);
    link.SendDDE();
    ASSERT_TRUE(WaitFor([&] { return rack->executes.size() == 1; }));
    EXPECT_EQ(rack->requests, 0);
    EXPECT_EQ(t.pcio.PcioInput[0], 0);
}

TEST_F(ScriptedRackTest, PeerEndingTheConversationIsSilent) {
    Open();
    rack->Publish(QStringLiteral("001002222"));
    ASSERT_TRUE(WaitFor([&] { return t.pcio.PcioInput[1] == 222; }));
    QSignalSpy ended(&link, &PcioLink::ConversationEnded);
    rack->Vanish();
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(link.PCIOLinked());
    t.pcio.PcioSendText = BuildPcioCommandText(1, 129);
    link.SendDDE();
    EXPECT_FALSE(link.ExecuteOutstanding());
    EXPECT_EQ(t.pcio.PcioInput[0], 100);
    EXPECT_EQ(t.pcio.PcioInput[1], 222);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScriptedRackTest, CloseEndsTheWarmLink) {
    Open();
    link.Close();
    ASSERT_TRUE(WaitFor([&] { return rack->unadvises == 1; }));
    EXPECT_FALSE(link.Connected());
    const int requests = rack->requests;
    rack->Publish(QStringLiteral("001001007"));
    t.pcio.PcioSendText = BuildPcioCommandText(1, 129);
    link.SendDDE();
    test::Spin(100);
    EXPECT_EQ(rack->requests, requests);
    EXPECT_TRUE(rack->executes.isEmpty());
    EXPECT_EQ(t.pcio.PcioInput[0], 100);
}

}  // namespace
}  // namespace zrk

#include "PcioLinkBusTest.moc"
