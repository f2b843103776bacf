// A write the port refuses, half-way through every transfer, with the port holding
// writes back as the platforms' ports do: each transfer says that its write failed,
// with its own text, and fails; none waits out a time-out for an answer to bytes that
// never went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/faults/transfers.h"

namespace {

using faults::Transfer;

struct Failed {
  int status = -1;
  std::string out;
  bool claimedSuccess = false;
  uint64_t virtualMs = 0;
};

Failed RunWithWritesFailingFrom(const Transfer& t, uint64_t hostByte) {
  WorkDir dir;
  for (const auto& f : t.files) dir.Write(f.first, f.second);
  dir.Write("Updater.ini", t.ini);
  CaptureConsole console;
  console.PushKeys(std::string(8, ' '));
  SimWorld world(t.config);
  world.HoldWritesBack();
  world.FailHostWritesFrom(hostByte);
  Failed f;
  {
    faults::Watch watch(world, nullptr, 4ull * 3600 * 1000);
    std::vector<const char*> argv = {"Updater.exe"};
    for (const auto& a : t.args) argv.push_back(a.c_str());
    Program program;
    f.status = RunEntry(program, static_cast<int>(argv.size()), argv.data());
  }
  f.out = console.out;
  f.virtualMs = world.Clock().NowUs() / 1000;
  // The port's own "Successfully open" line is no claim about a transfer.
  std::string claims = f.out;
  const std::string opened = "\nSuccessfully open the com port";
  for (size_t at = claims.find(opened); at != std::string::npos; at = claims.find(opened))
    claims.erase(at, opened.size());
  for (const auto& s : t.successTexts)
    f.claimedSuccess = f.claimedSuccess || claims.find(s) != std::string::npos;
  return f;
}

}  // namespace

TEST(WriteFailure, EachTransferSaysItsWriteFailed) {
  // Before, the held bytes' failure reached the read of the answer: the boot ROM's
  // "ACK NOT received", ten "Timeout. Retry...SendISP", the gamma's "ERROR 1", the
  // FPGA's "Request timeout." after its whole deadline.
  const struct {
    Transfer transfer;
    std::string text;    // what the transfer prints for its failed write, or its outcome
    std::string absent;  // what it must not print after it
  } cases[] = {
      {faults::MicroTransfer(true), "\nError doesn't write", "ACK NOT received"},
      {faults::MicroTransfer(false), "\nError doesn't write", "ACK NOT received"},
      {faults::FpgaTransfer(), "Failed to write data : error 31\n", "Request timeout."},
      {faults::EdidTransfer(), "\nUnable to write EDID information", "Success\n"},
      {faults::GammaTransfer(), "\nERROR 0", "ERROR 1"},
      // A failed ISP write ends the exchange without a message of its own.
      {faults::DeviceTransfer(1), "\nPress a key to continue ... ", "Unable to send command."},
      {faults::DeviceTransfer(5), "\nPress a key to continue ... ", "Unable to send command."},
      {faults::VerifyTransfer(true), "\nUnable to send cmd.", "Unable to send command."},
      // A failed write of a command ends the script at once, with no summary.
      {faults::ScriptTransfer(), "\n->Remote Function...", "End of remote.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transfer.name);
    const faults::Window w = faults::MeasureWindow(c.transfer);
    const Failed f = RunWithWritesFailingFrom(c.transfer, w.hostFrom + (w.hostTo - w.hostFrom) / 2);
    EXPECT_EQ(1, f.status);
    EXPECT_FALSE(f.claimedSuccess);
    EXPECT_NE(std::string::npos, f.out.find(c.text))
        << f.out.substr(f.out.size() > 1500 ? f.out.size() - 1500 : 0);
    EXPECT_EQ(std::string::npos, f.out.find(c.absent));
    for (const char* waited : {"Timeout", "Time Out", "timeout", "Retry"}) {
      EXPECT_EQ(std::string::npos, f.out.find(waited)) << waited;
    }
  }
}
