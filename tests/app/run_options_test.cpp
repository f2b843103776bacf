// The options of an unattended, careful run: --check-package, --no-wait, --verify.
#include <gtest/gtest.h>

#include <string>

#include "app/dispatch.h"
#include "tests/app/package_fixture.h"

using namespace pkg;

TEST(CheckPackageOption, TouchesNoPortAndGivesTheVerdictsStatus) {
  struct Case {
    const char* name;
    std::string file;  // left out of the package
    int status;
  } cases[] = {{"good package", "", 0}, {"missing bitstream", "f.bin", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.args = {"--check-package"};
    s.missing = {c.file};
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(c.status, r.exitStatus);
    EXPECT_EQ(0u, r.opens);
    EXPECT_TRUE(r.state.firmware.commands.empty());
    const std::string last = c.status == 0 ? "Package check: no finding.\n" : "Package check: 1 finding.\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(last, r.out.substr(r.out.size() - last.size()));
  }
}

TEST(CheckPackageOption, TakesNoCommand) {
  RunSetup s;
  s.args = {"--check-package", "STATUS"};
  const RunResult r = pkg::RunUpdater(s);
  EXPECT_EQ(2, r.exitStatus);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(std::string("--check-package takes no command: STATUS\n") + UsageMessage() + kOptionsHint, r.err);
  EXPECT_EQ(0u, r.opens);
}

// Keys are at hand, yet none is read: each wait behaves as at end of input.
TEST(NoWaitOption, NoKeyIsReadAnywhere) {
  cardsim::CardConfig refusing;
  refusing.vxp.nackAlwaysAt = 0;  // device1's first block: the failure prompt
  struct Case {
    const char* name;
    std::vector<std::string> command;
    cardsim::CardConfig config;
    int status;
  } cases[] = {
      {"update with a failure prompt", {}, refusing, 1},
      {"STATUS", {"STATUS"}, cardsim::CardConfig(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup atEnd;
    atEnd.args = c.command;
    atEnd.config = c.config;
    const RunResult plain = pkg::RunUpdater(atEnd);
    RunSetup s = atEnd;
    s.args.insert(s.args.begin(), "--no-wait");
    s.keys = "abc";
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(0, r.keyReads);
    EXPECT_GT(plain.keyReads, 0);
    EXPECT_EQ(plain.out, r.out);
    EXPECT_EQ(c.status, r.exitStatus);
    EXPECT_EQ(plain.exitStatus, r.exitStatus);
  }
}

TEST(VerifyOption, ReadsBackEachVxpImageWritten) {
  const Package p;
  struct Case {
    const char* name;
    int64_t weakCell;  // flash offset stored wrong, or -1: within device1's image only
    bool verify;
    int status;
  } cases[] = {
      {"good card", -1, true, 0},
      {"weak cell, --verify", 1010, true, 1},
      {"weak cell, no --verify", 1010, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    if (c.verify) s.args = {"--verify"};
    s.config.vxp.corruptStoreAt = c.weakCell;
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(c.status, r.exitStatus) << r.out;
    Bytes expected1 = p.device1;
    if (c.weakCell >= 0) expected1[static_cast<size_t>(c.weakCell)] ^= 0x01;
    EXPECT_EQ(expected1, r.state.vxp.flash1);
    EXPECT_EQ(p.device5, r.state.vxp.flash5);
    const size_t back1 = r.out.find("\nReading back device1.\nFile Size : 1024 bytes");
    const size_t back5 = r.out.find("\nReading back device5.\nFile Size : 1000 bytes");
    EXPECT_EQ(c.verify, back1 != std::string::npos);
    EXPECT_EQ(c.verify, back5 != std::string::npos);
    if (c.verify) {
      const std::string total = "\rJob at 100% ----- Mismatch Total ";
      const std::string ends = " \t\t\t\t\n";
      // device1's count comes before device5's read-back begins.
      EXPECT_LT(r.out.find(total + (c.weakCell >= 0 ? "1" : "0") + ends, back1), back5);
      EXPECT_NE(std::string::npos, r.out.find(total + "0" + ends, back5));
    }
    // The components after the VXPs are still written.
    EXPECT_EQ(p.fpga, r.state.fpga.bitstream);
    EXPECT_EQ(p.edid, r.state.edid.edid);
  }
}
