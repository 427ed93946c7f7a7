// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the simulated card with two links that cannot start
// (network control on an address that is none, the web page on a port the
// test holds) and the loggers' XML link beside them: the datagram link
// answers right after start while the box of the start waits for the
// operator, stderr names both reasons, and where the window can be read
// one box lists them both. A close signal dismisses the box and ends the
// program.
#include <signal.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>

#include "e2e/ProgramHarness.h"
#include "support/SignalProcess.h"
#include "e2e/WindowReader.h"

namespace zrk {
namespace {

// A loopback port for datagrams with the one above it free too (the
// answers of UDP control go there).
quint16 FreeDatagramPorts() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket probe, above;
        if (!probe.bind(QHostAddress::LocalHost, 0)) continue;
        const quint16 port = probe.localPort();
        if (port < 65535 && above.bind(QHostAddress::LocalHost, static_cast<quint16>(port + 1))) return port;
    }
    return 0;
}

TEST(StartProblems, TwoFailedLinksInOneBoxWhileTheDatagramLinkAnswers) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 udpPort = FreeDatagramPorts();
    ASSERT_NE(udpPort, 0);
    test::ProgramHarness h(test::DemoSettings(
        QStringLiteral("AcceptRemote=1\nNetworkControl=1\nNetworkAddress=nowhere\nWebControl=1\nWebAddress=127.0.0.1\n"
                       "WebPort=%1\nUdpControl=1\nUdpControlAddress=127.0.0.1\nUdpControlPort=%2")
            .arg(taken.serverPort())
            .arg(udpPort)));
    test::WindowReader window;
    QString why;
    const bool readable = window.Prepare(h, why);
    QUdpSocket answers;
    ASSERT_TRUE(answers.bind(QHostAddress::LocalHost, static_cast<quint16>(udpPort + 1)));
    QUdpSocket logger;
    h.Start();

    // Nobody answers the box: the logger asks until the link answers.
    QByteArray answer;
    ASSERT_TRUE(h.WaitFor(
        [&] {
            if (answers.hasPendingDatagrams()) answer = answers.receiveDatagram().data();
            if (answer.isEmpty()) logger.writeDatagram(QByteArray("<PST>AZ?</PST>"), QHostAddress::LocalHost, udpPort);
            return !answer.isEmpty();
        },
        20000))
        << h.Stderr().toStdString();
    EXPECT_TRUE(answer.startsWith("AZ:")) << answer.toStdString();

    const QString network = QStringLiteral("Network control: \"nowhere\" is not an IP address.");
    const QString web = QStringLiteral("Web page: cannot listen on 127.0.0.1 port %1: ").arg(taken.serverPort());
    EXPECT_TRUE(h.WaitFor([&] { return h.Stderr().contains(network) && h.Stderr().contains(web); }, 10000))
        << h.Stderr().toStdString();
    if (readable) {
        EXPECT_TRUE(window.WaitFor(
            h,
            [&](const std::vector<test::AccessibleObject>& objects) {
                for (const auto& o : objects)
                    if (o.role == "label" && o.name.contains(network) && o.name.contains(web)) return true;
                return false;
            },
            20000))
            << "one box with both reasons";
    }

    SignalProcess(h.Process(), SIGTERM);
    ASSERT_TRUE(h.Process().waitForFinished(20000)) << h.Stderr().toStdString();
    EXPECT_EQ(h.Process().exitCode(), 0);
}

}  // namespace
}  // namespace zrk
