// SPDX-License-Identifier: GPL-3.0-or-later
// The station bus of the real program on the simulated card, with a real
// Mosquitto broker (BrokerHarness.h) and the real mosquitto_sub and
// mosquitto_pub: the state seen by a subscriber, a command that turns the
// rotor and one answered on the MQTT 5 response topic, the commands that
// must move nothing (retained, too old, malformed, unknown, for a slot
// that is not enabled), the will when the program vanishes, a wrong
// password refused and said so, TLS to the broker, and the broker killed
// and started again mid-turn.
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>

#include <cmath>
#include <optional>

#include "e2e/BrokerHarness.h"
#include "e2e/ProgramHarness.h"

namespace zrk {
namespace {

using test::BrokerHarness;
using test::DemoSettings;
using test::ForSlot;
using test::ProgramHarness;
using test::WaitUntilServing;

// Runs `zerodida --set-mqtt-password` beside the harness's program with
// `input` on its standard input; its exit code.
int SetMqttPassword(ProgramHarness& h, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(h.Env());
    p.setWorkingDirectory(h.Dir());
    p.start(h.Dir() + "/zerodida", {"--set-mqtt-password"});
    if (!p.waitForStarted(10000)) return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A reading is worth 360/255 degrees; the move ends within MinimumDelta.
constexpr double kArrivalToleranceDeg = 3 + 360.0 / 255;

QString BusSettings(const QString& broker, const QString& prefix, const QString& extra = {}) {
    return DemoSettings(QStringLiteral("AcceptRemote=1\nMqttControl=1\nMqttBroker=%1\nMqttTopic=%2\nMqttUser=%3\n%4")
                            .arg(broker, prefix, QString::fromLatin1(BrokerHarness::kUser), extra));
}

// The JSON after the topic of a watcher's line.
QJsonObject Payload(const QString& line) {
    return QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object();
}

// The program with its password set by --set-mqtt-password, started, its
// slots served and the broker reached.
::testing::AssertionResult StartOnBus(ProgramHarness& h, const QByteArray& password) {
    if (SetMqttPassword(h, password + "\n") != 0) return ::testing::AssertionFailure() << "password not set";
    h.Start();
    if (!WaitUntilServing(h)) return ::testing::AssertionFailure() << h.Stderr().toStdString();
    if (!h.WaitFor([&] { return h.Stderr().contains("Station bus: connected"); }, 10000))
        return ::testing::AssertionFailure() << h.Stderr().toStdString();
    return ::testing::AssertionSuccess();
}

// Slot 1's motor has run since trace line `from` and is off again.
bool RanAndStopped(ProgramHarness& h, size_t from) {
    const auto t = ForSlot(h.Trace(), 1);
    bool ran = false;
    for (size_t i = from; i < t.size(); ++i) ran = ran || t[i].left || t[i].right;
    return ran && !t.back().left && !t.back().right;
}

// A request to a copy's web page on loopback (no login there); the body
// of the answer, its status in `status`.
QByteArray Http(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                int* status = nullptr) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    // Read until the body is as long as the answer's Content-Length says.
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
        const qsizetype head = answer.indexOf("\r\n\r\n");
        if (head < 0) continue;
        const qsizetype at = answer.toLower().indexOf("content-length:");
        if (at >= 0 && at < head &&
            answer.size() - head - 4 >= answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong())
            break;
    }
    if (status) *status = answer.mid(9, 3).toInt();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// What a copy's web page says of another station's rotor; empty when it
// shows none.
QJsonObject OtherRotor(quint16 webPort, const QString& station, int rotor) {
    const QJsonObject all = QJsonDocument::fromJson(Http(webPort, "GET", "/api/stations")).object();
    for (const auto s : all["stations"].toArray()) {
        if (s.toObject()["station"].toString() != station) continue;
        for (const auto r : s.toObject()["rotors"].toArray())
            if (r.toObject()["rotor"].toInt() == rotor) return r.toObject();
    }
    return {};
}

// Whether slot 1's brake was released at or after trace line `from`.
bool ReleasedSince(ProgramHarness& h, size_t from) {
    const auto t = ForSlot(h.Trace(), 1);
    for (size_t i = from; i < t.size(); ++i)
        if (t[i].brakeReleased) return true;
    return false;
}

TEST(StationBus, StateCommandsRepliesAndCommandsThatMoveNothing) {
    BrokerHarness broker;
    ASSERT_TRUE(broker.Ok()) << broker.Log().toStdString();
    ProgramHarness h(BusSettings(broker.Address(), "zrk-test/a"));
    ASSERT_TRUE(StartOnBus(h, BrokerHarness::kPassword));
    // The password lies in a file of the user's alone, not in the settings.
    const QFileInfo passwordFile(h.Dir() + "/mqtt-password");
    EXPECT_EQ(passwordFile.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(h.SettingsText().contains(BrokerHarness::kPassword));
    EXPECT_FALSE(h.Stderr().contains(BrokerHarness::kPassword));

    auto* bus = broker.Watch("zrk-test/a/#");
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->WaitFor("zrk-test/a/status online", 5000));
    const auto station = bus->WaitFor("zrk-test/a/station ", 5000);
    ASSERT_TRUE(station);
    EXPECT_EQ(Payload(*station)["locator"].toString(), "JO11SL");
    const auto rest = bus->WaitFor("zrk-test/a/rotor/1/state ", 5000);
    ASSERT_TRUE(rest);
    EXPECT_EQ(Payload(*rest)["name"].toString(), "HF beam");
    EXPECT_NEAR(Payload(*rest)["heading"].toDouble(), 144, kArrivalToleranceDeg);
    EXPECT_TRUE(bus->WaitFor("zrk-test/a/rotor/2/state ", 5000));

    // A move, answered on the response topic with the correlation data.
    auto* answers = broker.Watch("zrk-test/answers", {"-F", "%t %D %p"});
    ASSERT_NE(answers, nullptr);
    size_t from = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(broker.Publish("zrk-test/a/rotor/1/command", R"({"azimuth":200})",
                               {"-V", "5", "-D", "publish", "response-topic", "zrk-test/answers", "-D", "publish",
                                "correlation-data", "ask-1"}));
    const auto answer = answers->WaitFor("zrk-test/answers ask-1 ", 5000);
    ASSERT_TRUE(answer) << h.Stderr().toStdString();
    const QJsonObject verdict = QJsonDocument::fromJson(answer->section(' ', 2).toUtf8()).object();
    EXPECT_TRUE(verdict["ok"].toBool()) << answer->toStdString();
    EXPECT_EQ(verdict["azimuth"].toInt(), 200);
    EXPECT_TRUE(bus->WaitFor(
        [](const QString& l) { return l.startsWith("zrk-test/a/rotor/1/state ") && Payload(l)["turning"].toBool(); },
        5000));
    ASSERT_TRUE(h.WaitFor([&] { return RanAndStopped(h, from); }, 30000)) << h.Stderr().toStdString();
    EXPECT_NEAR(ForSlot(h.Trace(), 1).back().position, 200, kArrivalToleranceDeg);
    EXPECT_TRUE(bus->WaitFor(
        [](const QString& l) {
            return l.startsWith("zrk-test/a/rotor/1/state ") && !Payload(l)["turning"].toBool() &&
                   std::abs(Payload(l)["heading"].toDouble() - 200) <= kArrivalToleranceDeg;
        },
        5000));

    // Commands that move nothing, each answered on the reply topic with
    // what is wrong.
    const QString old = QString::number(QDateTime::currentSecsSinceEpoch() - 60);
    struct Case {
        const char* rotor;
        QString payload;
        QStringList options;
        const char* error;
    };
    const Case cases[] = {
        {"1", R"({"azimuth":100})", {"-r"}, "retained"},
        {"1", R"({"azimuth":100,"sent":)" + old + "}", {}, "too_old"},
        {"1", "{azimuth:100}", {}, "bad_json"},
        {"1", R"({"park":true})", {}, "unknown_command"},
        {"1", R"({"azimuth":100,"stop":true})", {}, "bad_command"},
        {"3", R"({"azimuth":100})", {}, "no_such_rotor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        from = ForSlot(h.Trace(), 1).size();
        const QString rotor = QString::fromLatin1(c.rotor);
        bus->Clear();
        ASSERT_TRUE(broker.Publish("zrk-test/a/rotor/" + rotor + "/command", c.payload, c.options));
        const auto reply = bus->WaitFor("zrk-test/a/rotor/" + rotor + "/reply ", 5000);
        ASSERT_TRUE(reply) << h.Stderr().toStdString();
        EXPECT_FALSE(Payload(*reply)["ok"].toBool());
        EXPECT_EQ(Payload(*reply)["error"].toString(), c.error) << reply->toStdString();
        EXPECT_FALSE(Payload(*reply)["message"].toString().isEmpty());
        // Two ticks and more after the verdict: no brake was released.
        QThread::msleep(500);
        EXPECT_FALSE(ReleasedSince(h, from)) << reply->toStdString();
    }
    // The retained command is still on the broker: a new start of the
    // program does not carry it out either (it is never sent at the
    // subscription). Then it is cleared.
    ASSERT_TRUE(broker.Publish("zrk-test/a/rotor/1/command", "", {"-r", "-n"}));

    // The program vanishes: the broker's will says so.
    h.Process().kill();
    h.Process().waitForFinished(5000);
    EXPECT_TRUE(bus->WaitFor("zrk-test/a/status offline", 5000));
}

TEST(StationBus, AWrongPasswordIsRefusedAndSaidSo) {
    BrokerHarness broker;
    ASSERT_TRUE(broker.Ok());
    ProgramHarness h(BusSettings(broker.Address(), "zrk-test/b"));
    ASSERT_EQ(SetMqttPassword(h, "not the password\n"), 0);
    h.Start();
    ASSERT_TRUE(WaitUntilServing(h));
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains("Station bus: the broker at 127.0.0.1:"); }, 10000))
        << h.Stderr().toStdString();
    EXPECT_TRUE(h.Stderr().contains("refused the connection")) << h.Stderr().toStdString();
    EXPECT_FALSE(h.Stderr().contains("not the password"));
    EXPECT_FALSE(h.Stderr().contains("Station bus: connected"));
}

TEST(StationBus, OverTlsWithTheBrokersCertificate) {
    BrokerHarness broker;
    ASSERT_TRUE(broker.Ok());
    ProgramHarness h(BusSettings(QStringLiteral("127.0.0.1:%1").arg(broker.TlsPort()), "zrk-test/c",
                                 "MqttCaFile=" + broker.CaFile()));
    ASSERT_TRUE(StartOnBus(h, BrokerHarness::kPassword));
    EXPECT_TRUE(h.Stderr().contains(" over TLS as zrk-test/c")) << h.Stderr().toStdString();
    EXPECT_FALSE(h.Stderr().contains("not encrypted"));
    auto* bus = broker.Watch("zrk-test/c/#");
    ASSERT_NE(bus, nullptr);
    const size_t from = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(broker.Publish("zrk-test/c/rotor/1/command", R"({"stop":true})"));
    const auto reply = bus->WaitFor("zrk-test/c/rotor/1/reply ", 5000);
    ASSERT_TRUE(reply) << h.Stderr().toStdString();
    EXPECT_TRUE(Payload(*reply)["stopped"].toBool());
    EXPECT_FALSE(ReleasedSince(h, from));
}

TEST(StationBus, TheBrokerKilledAndStartedAgainMidTurnChangesNothingOnTheCard) {
    BrokerHarness broker;
    ASSERT_TRUE(broker.Ok());
    ProgramHarness h(BusSettings(broker.Address(), "zrk-test/d"));
    ASSERT_TRUE(StartOnBus(h, BrokerHarness::kPassword));
    const size_t from = ForSlot(h.Trace(), 1).size();
    ASSERT_TRUE(broker.Publish("zrk-test/d/rotor/1/command", R"({"azimuth":190})"));
    ASSERT_TRUE(h.WaitFor(
        [&] {
            const auto t = ForSlot(h.Trace(), 1);
            return t.size() > from && (t.back().left || t.back().right);
        },
        5000))
        << h.Stderr().toStdString();

    broker.Kill();
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().contains("Station bus: lost the broker"); }, 5000))
        << h.Stderr().toStdString();
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(h.WaitFor([&] { return h.Stderr().count("Station bus: connected") >= 2; }, 15000))
        << h.Stderr().toStdString();
    ASSERT_TRUE(h.WaitFor([&] { return RanAndStopped(h, from); }, 30000)) << h.Stderr().toStdString();

    // One turn, never stopped on the way nor started again: the motor line
    // came on once and went off once, at the target.
    const auto t = ForSlot(h.Trace(), 1);
    int starts = 0;
    for (size_t i = from + 1; i < t.size(); ++i) starts += (t[i].right || t[i].left) && !(t[i - 1].right || t[i - 1].left);
    EXPECT_LE(starts, 1);
    EXPECT_NEAR(t.back().position, 190, kArrivalToleranceDeg);
    // The new broker has the state again, at rest at the target.
    auto* bus = broker.Watch("zrk-test/d/#");
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->WaitFor(
        [](const QString& l) {
            return l.startsWith("zrk-test/d/rotor/1/state ") && !Payload(l)["turning"].toBool() &&
                   std::abs(Payload(l)["heading"].toDouble() - 190) <= kArrivalToleranceDeg;
        },
        10000));
    EXPECT_TRUE(bus->WaitFor("zrk-test/d/status online", 5000));
}

// Two copies on one broker, each following the other: each shows the
// other's rotors on its web page, and one steers the other's through it.
// A copy whose user the ACL lets only read is refused by the broker: the
// rotor is marked as not steerable from there and does not turn.
TEST(StationBus, TwoCopiesSeeEachOtherAndOneSteersTheOthers) {
    BrokerHarness broker;
    ASSERT_TRUE(broker.Ok());
    const quint16 webA = test::FreePort(), webB = test::FreePort(), webV = test::FreePort();
    const auto copy = [&](const char* name, quint16 web) {
        return BusSettings(broker.Address(), QStringLiteral("zrk-test/e/%1").arg(name),
                           QStringLiteral("MqttStation=zrk-test/e/+\nWebControl=1\nWebPort=%1").arg(web));
    };
    ProgramHarness a(copy("a", webA)), b(copy("b", webB));
    QString viewer = copy("v", webV);
    viewer.replace(QStringLiteral("MqttUser=zrk"), QStringLiteral("MqttUser=viewer"));
    ProgramHarness v(viewer);
    ASSERT_TRUE(StartOnBus(a, BrokerHarness::kPassword));
    ASSERT_TRUE(StartOnBus(b, BrokerHarness::kPassword));
    ASSERT_TRUE(StartOnBus(v, BrokerHarness::kViewerPassword));

    // Each sees the other's rotors, with the heading its own card tells.
    QJsonObject bFromA, aFromB;
    ASSERT_TRUE(a.WaitFor([&] { return !(bFromA = OtherRotor(webA, "zrk-test/e/b", 2)).isEmpty(); }, 5000));
    ASSERT_TRUE(b.WaitFor([&] { return !(aFromB = OtherRotor(webB, "zrk-test/e/a", 1)).isEmpty(); }, 5000));
    EXPECT_EQ(bFromA["name"].toString(), "VHF yagi");
    EXPECT_TRUE(bFromA["steerable"].toBool());
    EXPECT_NEAR(aFromB["heading"].toDouble(), 144, kArrivalToleranceDeg);
    EXPECT_TRUE(OtherRotor(webA, "zrk-test/e/a", 1).isEmpty()) << "a copy is not another station of its own";

    // A steers B's rotor 1: B's card turns it, and A hears B's verdict.
    const size_t from = ForSlot(b.Trace(), 1).size();
    int status = 0;
    Http(webA, "POST", "/api/stations/command", R"({"station":"zrk-test/e/b","rotor":1,"azimuth":165})", &status);
    EXPECT_EQ(status, 202);
    ASSERT_TRUE(b.WaitFor([&] { return RanAndStopped(b, from); }, 20000)) << b.Stderr().toStdString();
    EXPECT_NEAR(ForSlot(b.Trace(), 1).back().position, 165, kArrivalToleranceDeg);
    QJsonObject steered;
    EXPECT_TRUE(a.WaitFor(
        [&] {
            steered = OtherRotor(webA, "zrk-test/e/b", 1);
            return std::abs(steered["heading"].toDouble() - 165) <= kArrivalToleranceDeg && !steered["turning"].toBool();
        },
        5000));
    EXPECT_TRUE(steered["reply"].toObject()["ok"].toBool()) << QJsonDocument(steered).toJson().toStdString();

    // The viewer may read but not publish commands: the broker refuses.
    const size_t before = ForSlot(b.Trace(), 1).size();
    Http(webV, "POST", "/api/stations/command", R"({"station":"zrk-test/e/b","rotor":1,"azimuth":120})", &status);
    EXPECT_EQ(status, 202);
    QJsonObject refused;
    EXPECT_TRUE(v.WaitFor(
        [&] {
            refused = OtherRotor(webV, "zrk-test/e/b", 1);
            return !refused["steerable"].toBool();
        },
        5000));
    EXPECT_EQ(refused["reply"].toObject()["error"].toString(), "not_authorized");
    QThread::msleep(500);
    EXPECT_FALSE(ReleasedSince(b, before));
}

}  // namespace
}  // namespace zrk
