// SPDX-License-Identifier: GPL-3.0-or-later
// The ports a copy with CAP_SYS_RAWIO may take: the administrator's list,
// trusted only when only root may change it, else the parallel-card ranges.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PortPolicy.h"

namespace zrk {
namespace {

TEST(PortList, FormsAndErrors) {
    const struct {
        const char* text;
        bool ok;
        std::vector<PortRange> ranges;
    } cases[] = {
        {"436-439\n", true, {{436, 439}}},
        {"# the card\n$378-$37F  # LPT1\n\n888\n", true, {{0x378, 0x37F}, {888, 888}}},
        {"  436 - 439  ", true, {{436, 439}}},
        {"", true, {}},
        {"439-436\n", false, {}},
        {"0x378\n", false, {}},
        {"65536\n", false, {}},
        {"436-\n", false, {}},
        {"all\n", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<PortRange> ranges;
        std::string error;
        EXPECT_EQ(ParsePortList(c.text, ranges, error), c.ok) << c.text << error;
        if (c.ok) {
            EXPECT_EQ(ranges, c.ranges) << c.text;
        }
    }
}

TEST(PortList, TheResetRegisterIsNoCardPort) {
    const std::vector<PortRange> ranges = DefaultAllowedPorts();
    std::string error;
    const uint16_t card[] = {436, 438, 439};
    EXPECT_TRUE(PortsAllowed(card, ranges, kAllowedPortsFile, error)) << error;
    const uint16_t lpt[] = {0x378, 0x379, 0x37A};
    EXPECT_TRUE(PortsAllowed(lpt, ranges, kAllowedPortsFile, error)) << error;
    const uint16_t reset[] = {436, 3321, 439};
    EXPECT_FALSE(PortsAllowed(reset, ranges, kAllowedPortsFile, error));
    EXPECT_NE(error.find("I/O port 3321 is not among"), std::string::npos) << error;
}

class PortListFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zrk-ports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        chmod(folder.c_str(), 0755);
        file = folder + "/ports";
    }
    void TearDown() override {
        std::remove(file.c_str());
        rmdir(folder.c_str());
    }
    void Write(const std::string& text) { std::ofstream(file) << text; }
    std::string folder;
    std::string file;
};

TEST_F(PortListFile, NoFileMeansTheCardRanges) {
    std::vector<PortRange> ranges;
    std::string error;
    ASSERT_TRUE(AllowedPorts(file, ranges, error)) << error;
    EXPECT_EQ(ranges, DefaultAllowedPorts());
}

TEST_F(PortListFile, OnlyAFileThatOnlyRootMayChangeIsTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make root's files";
    Write("$300-$303\n");
    chmod(file.c_str(), 0644);
    std::vector<PortRange> ranges;
    std::string error;
    ASSERT_TRUE(AllowedPorts(file, ranges, error)) << error;
    EXPECT_EQ(ranges, (std::vector<PortRange>{{0x300, 0x303}}));

    chmod(file.c_str(), 0666);
    EXPECT_FALSE(AllowedPorts(file, ranges, error)) << "anyone may write it";
    chmod(file.c_str(), 0644);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(AllowedPorts(file, ranges, error)) << "another user owns it";
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    chmod(folder.c_str(), 0777);
    EXPECT_FALSE(AllowedPorts(file, ranges, error)) << "anyone may replace it";
    EXPECT_NE(error.find("only root may change"), std::string::npos) << error;
}

}  // namespace
}  // namespace zrk
