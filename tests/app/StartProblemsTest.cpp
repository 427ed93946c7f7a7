// SPDX-License-Identifier: GPL-3.0-or-later
// The program's root with its real links on loopback ports, the simulated
// card and a main window: two links that cannot start (network control on
// an address that is none, the web page on a port in use) while the others
// serve. The problems of the start come in one box, with every reason,
// once every link has started: the datagram link answers while it is open.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include "app/ProgramRoot.h"
#include "platform/MessageBox.h"
#include "support/RotorFixtures.h"
#include "ui/MainWindow.h"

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

TEST(StartProblems, TwoLinksThatCannotStartShareOneBoxWhileTheOthersServe) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 udpPort = FreeDatagramPorts();
    ASSERT_NE(udpPort, 0);

    ProgramRoot root;
    RotorTable& t = root.Table();
    t.portAccess = PortAccess::Simulated;
    test::EnableWithFileDefaults(t, 1, "HF beam");
    BuildCalibration(t);
    t.AcceptRemote = true;
    LinkSettings& links = root.Settings();
    links.NetworkControl = true;
    links.NetworkAddress = "nowhere";
    links.WebControl = true;
    links.WebAddress = "127.0.0.1";
    links.WebPort = taken.serverPort();
    links.UdpControl = true;
    links.UdpControlAddress = "127.0.0.1";
    links.UdpControlPort = udpPort;
    links.UdpControlRotor = 1;
    root.MakeDrives();
    root.AddStartProblem("The settings file cannot be read: a test of the box.");
    TForm1 window(root.Beat());
    window.FormCreate();
    window.show();

    std::vector<MessageRecord> boxes;
    QByteArray answerWhileOpen;
    SetMessageHandler([&](const MessageRecord& m) {
        boxes.push_back(m);
        // The "operator" reads the box; meanwhile a logger asks.
        QUdpSocket answers;
        ASSERT_TRUE(answers.bind(QHostAddress::LocalHost, static_cast<quint16>(udpPort + 1)));
        QUdpSocket logger;
        logger.writeDatagram(QByteArray("<PST>AZ?</PST>"), QHostAddress::LocalHost, udpPort);
        if (QTest::qWaitFor([&] { return answers.hasPendingDatagrams(); }, 10000))
            answerWhileOpen = answers.receiveDatagram().data();
    });
    root.StartLinks(LinkPlace{t, links, {}, window});
    root.ShowStartProblems(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
    QTest::qWait(300);
    SetMessageHandler(nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    const QString& text = boxes.front().text;
    EXPECT_EQ(boxes.front().kind, MessageKind::Error);
    EXPECT_TRUE(text.contains("The settings file cannot be read")) << text.toStdString();
    EXPECT_TRUE(text.contains("Network control: \"nowhere\" is not an IP address.")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Web page: cannot listen on 127.0.0.1 port %1: ").arg(links.WebPort)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("already in use")) << "the reason the port cannot be had\n" << text.toStdString();
    EXPECT_TRUE(answerWhileOpen.startsWith("AZ:")) << answerWhileOpen.toStdString();

    root.StopLinks();
}

}  // namespace
}  // namespace zrk
