// SPDX-License-Identifier: GPL-3.0-or-later
// Slots driven through Hamlib for real: the dummy rotator in-process, the
// network model against a rotctld started here, and the GS-232A model
// against a controller simulator on a pseudo-terminal, each killed mid-turn
// and started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <memory>
#include <thread>

#include "hamlib/ControllerRig.h"
#include "io/HamlibController.h"

#ifndef GS232A_SIM_PATH
#define GS232A_SIM_PATH "gs232a_sim"
#endif

namespace zrk {
namespace {

using test::ChildProcess;

class HamlibControllerTest : public test::ControllerRig {};

TEST_F(HamlibControllerTest, ConfigurationFaultsAreReportedAndLeaveNoTurn) {
    struct Case {
        int32_t model;
        const char* conf;
        const char* problem;
    } cases[] = {
        {99999, "", "Hamlib has no rotator model 99999"},
        {1, "timeout", "HamlibConf item \"timeout\" is not name=value"},
        {1, "no_such_setting=1", "Hamlib setting \"no_such_setting\" is unknown to this model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        t = RotorTable{};
        UseController(1, c.model, "");
        t.Slot(1).HamlibConf = c.conf;
        Start();
        ControllerLink* link = controllers.LinkFor(1);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(test::WaitUntil([&] { return link->Problem() == c.problem; }, 3000)) << link->Problem();
        EXPECT_EQ(Move(1, 200), 0);
        Tick();
        EXPECT_FALSE(Turning(1));
    }
}

TEST_F(HamlibControllerTest, DummyAzimuthAndElevationShareOneController) {
    UseController(1, 1, "dummy-azel");
    UseController(2, 1, "dummy-azel", 90);
    Start();
    ASSERT_EQ(controllers.Count(), 1u);
    ASSERT_TRUE(TickUntil([&] { return Answering(1) && Answering(2); }, 3000));
    ASSERT_EQ(Move(2, 10), 0);  // elevation
    ASSERT_TRUE(TickUntil([&] { return Reading(2).degrees > 3; }, 3000));
    EXPECT_DOUBLE_EQ(Reading(1).degrees, 0.0);  // azimuth held where it was
    ASSERT_EQ(Move(1, 6), 0);  // azimuth, while the elevation still turns
    ASSERT_TRUE(TickUntil([&] { return !Turning(1) && !Turning(2); }, 6000));
    ASSERT_TRUE(TickUntil([&] { return Reading(1).degrees == 6.0 && Reading(2).degrees == 10.0; }, 1000));
    EXPECT_NEAR(Heading(1), 6, 1);
    EXPECT_NEAR(Heading(2), 10, 1);
    EXPECT_TRUE(ports.events.empty());
}

TEST_F(HamlibControllerTest, NetworkModelAgainstRotctld) {
    const std::string port = std::to_string(test::FreeLoopbackPort());
    ChildProcess rotctld;
    const std::vector<std::string> command = {"rotctld", "-m", "1", "-T", "127.0.0.1", "-t", port};
    ASSERT_TRUE(rotctld.Start(command)) << "rotctld (libhamlib-utils) is needed";
    UseController(1, 2, "127.0.0.1:" + port);
    Start();
    ASSERT_TRUE(TickUntil([&] { return Answering(1); }, 5000)) << controllers.LinkFor(1)->Problem();

    // Move and read back.
    ASSERT_EQ(Move(1, 12), 0);
    ASSERT_TRUE(TickUntil([&] { return !Turning(1); }, 5000));
    ASSERT_TRUE(TickUntil([&] { return Reading(1).degrees == 12.0; }, 1000)) << Reading(1).degrees;
    EXPECT_NEAR(Heading(1), 12, 1);

    // Stop mid-turn: the rotator stays where the stop found it.
    ASSERT_EQ(Move(1, 90), 0);
    ASSERT_TRUE(TickUntil([&] { return Heading(1) >= 17; }, 5000));
    Move(1, -1);
    Tick();
    EXPECT_FALSE(Turning(1));
    ASSERT_TRUE(TickUntil([&] { return !Reading(1).commandPending; }, 2000));
    const double stoppedAt = Reading(1).degrees;
    for (int i = 0; i < 20; ++i) Tick();
    test::WaitUntil([] { return false; }, 400);
    EXPECT_NEAR(Reading(1).degrees, stoppedAt, 1.5);
    EXPECT_LT(Reading(1).degrees, 40);

    // The peer ends mid-turn: the slot reports it and keeps no turn; a new
    // rotctld on the same port is found again without a restart.
    ASSERT_EQ(Move(1, 90), 0);
    ASSERT_TRUE(TickUntil([&] { return Turning(1) && Reading(1).degrees > stoppedAt + 2; }, 3000));
    rotctld.Kill();
    ASSERT_TRUE(TickUntil([&] { return !Answering(1); }, 5000));
    Tick();
    EXPECT_FALSE(Turning(1));
    EXPECT_NE(controllers.LinkFor(1)->Problem(), "");
    ASSERT_TRUE(rotctld.Start(command));
    ASSERT_TRUE(TickUntil([&] { return Answering(1); }, 5000));
    EXPECT_EQ(controllers.LinkFor(1)->Problem(), "");
    ASSERT_EQ(Move(1, 9), 0);
    ASSERT_TRUE(TickUntil([&] { return !Turning(1); }, 5000));
    ASSERT_TRUE(TickUntil([&] { return Reading(1).degrees == 9.0; }, 1000)) << Reading(1).degrees;
}

// The lines rotctld's log has so far.
std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// rotctld stops answering mid-turn (SIGSTOP): the controller shows that it
// has gone silent; the stop asked for then is still pending when the
// controller is shut down, and is retried until rotctld runs again and
// takes it, after the last move.
TEST(HamlibControllerEnd, AStopPendingAtShutDownIsRetriedUntilDelivered) {
    test::ScratchDirectory dir;
    const std::string log = dir.Path() + "/rotctld.log";
    const std::string port = std::to_string(test::FreeLoopbackPort());
    ChildProcess rotctld;
    ASSERT_TRUE(rotctld.Start({"sh", "-c", "exec rotctld -m 1 -T 127.0.0.1 -t " + port + " -vvvvv 2>" + log}));
    HamlibController::Timing timing;
    timing.pollMs = 50;
    timing.retryMs = 200;
    timing.stopDeadlineMs = 60000;
    timing.silentMs = 500;
    auto controller = std::make_unique<HamlibController>(HamlibSettings{2, "127.0.0.1:" + port, 0, ""}, timing);
    ControllerLink& axis = controller->Axis(ControllerAxis::Azimuth);
    ASSERT_TRUE(test::WaitUntil([&] { return axis.Reading().answering; }, 5000)) << axis.Problem();
    axis.MoveTo(170);
    ASSERT_TRUE(test::WaitUntil([&] { return axis.Reading().degrees > 2; }, 5000));

    ::kill(rotctld.Pid(), SIGSTOP);
    EXPECT_TRUE(test::WaitUntil([&] { return !axis.Problem().empty(); }, 10000));
    axis.Stop();
    std::thread shutDown([&] { controller.reset(); });
    // The query under way fails; the stop is still to be delivered.
    test::WaitUntil([&] { return !controller || !controller->Axis(ControllerAxis::Azimuth).Reading().answering; },
                    30000);
    ::kill(rotctld.Pid(), SIGCONT);
    shutDown.join();
    const std::string text = ReadLog(log);
    const size_t lastMove = text.rfind("rot_set_position called");
    ASSERT_NE(lastMove, std::string::npos) << text;
    EXPECT_NE(text.find("rot_stop called", lastMove), std::string::npos) << text;
}

TEST_F(HamlibControllerTest, Gs232aOnAPseudoTerminal) {
    test::ScratchDirectory dir;
    const std::string link = dir.Path() + "/ttyGS232A";
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({GS232A_SIM_PATH, link, "100", "30"}));
    ASSERT_NE(sim.WaitForLine("ready"), "");
    UseController(1, 601, link);
    t.Slot(1).HamlibSpeed = 9600;
    Start();
    ASSERT_TRUE(TickUntil([&] { return Answering(1); }, 5000)) << controllers.LinkFor(1)->Problem();
    TickUntil([] { return false; }, 100);
    EXPECT_EQ(Heading(1), 100);

    // Move and read back.
    ASSERT_EQ(Move(1, 160), 0);
    Tick();
    EXPECT_EQ(sim.WaitForLine("command"), "command W160 000 position 100.0 0.0");
    ASSERT_TRUE(TickUntil([&] { return !Turning(1); }, 6000));
    ASSERT_TRUE(TickUntil([&] { return Reading(1).degrees == 160.0; }, 1000)) << Reading(1).degrees;
    EXPECT_EQ(Heading(1), 160);

    // Stop mid-turn.
    ASSERT_EQ(Move(1, 300), 0);
    ASSERT_TRUE(TickUntil([&] { return Heading(1) >= 190; }, 5000));
    Move(1, -1);
    Tick();
    EXPECT_FALSE(Turning(1));
    ASSERT_TRUE(TickUntil([&] { return !Reading(1).commandPending; }, 2000));
    EXPECT_NE(sim.WaitForLine("command S"), "");
    TickUntil([] { return false; }, 300);
    const double stoppedAt = Reading(1).degrees;
    TickUntil([] { return false; }, 400);
    EXPECT_EQ(Reading(1).degrees, stoppedAt);
    EXPECT_LT(stoppedAt, 240);

    // The controller vanishes mid-turn (the simulator is killed): the slot
    // shows no heading and keeps no turn; a controller on the same device
    // name is found again, gets the stop it missed, and turns again.
    ASSERT_EQ(Move(1, 20), 0);
    ASSERT_TRUE(TickUntil([&] { return Turning(1) && Reading(1).degrees < stoppedAt - 10; }, 3000));
    sim.Kill();
    ASSERT_TRUE(TickUntil([&] { return !Answering(1) && !Turning(1); }, 5000));
    EXPECT_NE(controllers.LinkFor(1)->Problem(), "");
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_FALSE(Turning(1));
    ASSERT_TRUE(sim.Start({GS232A_SIM_PATH, link, "150", "30"}));
    ASSERT_NE(sim.WaitForLine("ready"), "");
    ASSERT_TRUE(TickUntil([&] { return Answering(1) && !Reading(1).commandPending; }, 5000))
        << controllers.LinkFor(1)->Problem();
    EXPECT_NE(sim.WaitForLine("command S"), "");
    TickUntil([] { return false; }, 100);
    EXPECT_EQ(Heading(1), 150);
    ASSERT_EQ(Move(1, 200), 0);
    ASSERT_TRUE(TickUntil([&] { return !Turning(1); }, 6000));
    ASSERT_TRUE(TickUntil([&] { return Reading(1).degrees == 200.0; }, 1000)) << Reading(1).degrees;
    EXPECT_TRUE(ports.events.empty());
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

TEST(HamlibControllers, ConfigureKeepsWhatIsUnchangedAndDropsWhatIsGone) {
    RotorTable t;
    test::EnableWithFileDefaults(t, 1);
    test::EnableWithFileDefaults(t, 2);
    for (int n : {1, 2}) {
        t.Slot(n).Drive = DriveKind::Hamlib;
        t.Slot(n).HamlibModel = 1;
        t.Slot(n).HamlibDevice = "dummy-" + std::to_string(n);
    }
    HamlibControllers controllers(HamlibController::Timing{50, 200});
    test::FakePorts ports;
    ProgramDrives drives(t, ports, &controllers);
    drives.Configure(t);
    EXPECT_EQ(controllers.Count(), 2u);
    ControllerLink* first = controllers.LinkFor(1);
    ControllerLink* second = controllers.LinkFor(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(t.Slot(1).ControllerElevation, 0);

    t.Slot(2).HamlibDevice = "dummy-other";
    t.Slot(3).Name = "Card";  // a card slot gets no controller
    t.Slot(3).Enabled = true;
    drives.Configure(t);
    EXPECT_EQ(controllers.Count(), 2u);
    EXPECT_EQ(controllers.LinkFor(1), first);
    EXPECT_NE(controllers.LinkFor(2), nullptr);
    EXPECT_EQ(controllers.LinkFor(3), nullptr);

    t.Slot(1).Drive = DriveKind::Card;
    drives.Configure(t);
    EXPECT_EQ(controllers.Count(), 1u);
    EXPECT_EQ(controllers.LinkFor(1), nullptr);
    // A third slot on a device that has both axes is not driven.
    t.Slot(1).Drive = DriveKind::Hamlib;
    t.Slot(1).HamlibDevice = "dummy-other";
    t.Slot(3).Drive = DriveKind::Hamlib;
    t.Slot(3).HamlibModel = 1;
    t.Slot(3).HamlibDevice = "dummy-other";
    t.Slot(3).RotationRange = 90;
    t.Slot(4).Name = "Third";
    t.Slot(4).Enabled = true;
    t.Slot(4).Drive = DriveKind::Hamlib;
    t.Slot(4).HamlibDevice = "dummy-other";
    drives.Configure(t);
    EXPECT_EQ(controllers.Count(), 1u);
    EXPECT_NE(controllers.LinkFor(1), nullptr);
    EXPECT_NE(controllers.LinkFor(3), nullptr);
    EXPECT_EQ(controllers.LinkFor(2), nullptr);
    EXPECT_EQ(controllers.LinkFor(4), nullptr);
    // Slot 3 turns the elevation of slot 1's controller.
    EXPECT_EQ(t.Slot(1).ControllerElevation, 3);
    EXPECT_EQ(t.Slot(3).ControllerElevation, 0);
    EXPECT_EQ(t.Slot(4).ControllerElevation, 0);
}

}  // namespace
}  // namespace zrk
