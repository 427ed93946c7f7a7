// SPDX-License-Identifier: GPL-3.0-or-later
// The main window through the drive seam: the PCIO rack's conversation
// opened at window creation (its failure shown to the operator, port mode
// from then on), sent after every tick, closed at the end of the close
// sequence; nothing waited for when it could not be opened.
#include <gtest/gtest.h>

#include "io/ProgramDrives.h"
#include "ui/WindowFixture.h"

namespace zrk {
namespace {

class FakeConversation final : public PcioConversation {
public:
    bool opens = true;
    int opened = 0, sent = 0, closed = 0;
    bool Open() override {
        ++opened;
        return opens;
    }
    void Send() override { ++sent; }
    void Close() override { ++closed; }
};

class PcioWindowTest : public test::WindowTest {
protected:
    void Configure() override {
        table.UsePCIO = true;
        windowDrives = &drives;
    }
    FakeConversation rack;
    ProgramDrives drives{table, ports, nullptr, &rack};
};

TEST_F(PcioWindowTest, ConversationSendsAfterEveryTickAndClosesAtTheEnd) {
    EXPECT_EQ(rack.opened, 1);
    EXPECT_TRUE(messages.empty());
    Tick(3);
    EXPECT_EQ(rack.sent, 3);
    EXPECT_TRUE(ports.events.empty());
    EXPECT_EQ(table.pcio.PcioSendText.substr(6), "123");
    window->RequestClose();
    for (int i = 0; i < 40 && !window->CloseSequenceDone(); ++i) Tick();
    ASSERT_TRUE(window->CloseSequenceDone());
    EXPECT_EQ(rack.closed, 1);
}

class UnreachableRackWindowTest : public PcioWindowTest {
protected:
    void Configure() override {
        PcioWindowTest::Configure();
        rack.opens = false;
    }
};

TEST_F(UnreachableRackWindowTest, OperatorIsToldAndTheCardIsDrivenOnThePorts) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Cannot connect to RUZEVAD (UsePCIO=1): for this run the rotators are driven through "
                                "the parallel card's ports.");
    EXPECT_FALSE(table.UsePCIO);
    Tick();
    EXPECT_EQ(rack.sent, 0);
    EXPECT_FALSE(ports.events.empty());
    window->RequestClose();
    for (int i = 0; i < 40 && !window->CloseSequenceDone(); ++i) Tick();
    EXPECT_TRUE(window->CloseSequenceDone());
    EXPECT_EQ(rack.closed, 0);
}

// In the program the problem joins the one box of the start, which opens
// over the window once it shows, instead of a box of its own before it.
class GatheredRackProblemTest : public UnreachableRackWindowTest {
protected:
    void Configure() override {
        UnreachableRackWindowTest::Configure();
        services.startProblem = [this](const std::string& problem) { gathered.push_back(problem); };
    }
    std::vector<std::string> gathered;
};

TEST_F(GatheredRackProblemTest, TheProblemJoinsTheBoxOfTheStart) {
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(gathered.size(), 1u);
    EXPECT_EQ(gathered[0].rfind("Cannot connect to RUZEVAD (UsePCIO=1): ", 0), 0u) << gathered[0];
}

}  // namespace
}  // namespace zrk
