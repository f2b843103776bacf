// Whole runs on the in-process card, stopped in the middle of every transfer: by an
// interrupt (Ctrl-C and its kin) and by the port going away.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/interrupt.h"
#include "tests/system/faults/transfers.h"

namespace {

using faults::Transfer;

const char kInterrupted[] = "\nInterrupted: the card may hold an incomplete image; run the update again.";
const char kInterruptedIdle[] = "\nInterrupted: nothing was being written to the card.";
const char kLostClosing[] =
    "\nThe com port COM7 was lost: the port was removed."
    "\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";

struct Stopped {
  int status = -1;
  std::string out;
  uint64_t stopUs = 0;  // virtual time of the interrupt or the loss
  uint64_t endUs = 0;
  std::vector<std::pair<int, int>> latchesAfterStop;
  uint32_t portsOpen = 1;
  int keyReads = 0;
};

enum class Stop { Interrupt, LosePort };

// Runs `t` and stops it once the host has sent `atHostByte` bytes and the virtual
// clock has reached `atUs`.
Stopped RunAndStop(const Transfer& t, Stop how, uint64_t atHostByte, uint64_t atUs = 0) {
  ClearInterrupt();
  WorkDir dir;
  for (const auto& f : t.files) dir.Write(f.first, f.second);
  dir.Write("Updater.ini", t.ini);
  CaptureConsole console;
  console.PushKeys(std::string(8, ' '));
  SimWorld world(t.config);
  Stopped s;
  size_t gpioAtStop = 0;
  {
    faults::Watch watch(
        world,
        [&](SimWorld& w) {
          if (w.Card().State().link.hostBytes < atHostByte || w.Clock().NowUs() < atUs) return false;
          s.stopUs = w.Clock().NowUs();
          gpioAtStop = w.Card().State().gpio.size();
          if (how == Stop::Interrupt) {
            RequestInterrupt();
          } else {
            w.LosePort();
          }
          return true;
        },
        4ull * 3600 * 1000);
    std::vector<const char*> argv = {"Updater.exe"};
    for (const auto& a : t.args) argv.push_back(a.c_str());
    Program program;
    s.status = RunEntry(program, static_cast<int>(argv.size()), argv.data());
    s.portsOpen = world.PortsOpen();
  }
  s.endUs = world.Clock().NowUs();
  s.out = console.out;
  s.keyReads = console.keyReads;
  const auto& gpio = world.Card().State().gpio;
  for (size_t i = gpioAtStop; i < gpio.size(); ++i)
    s.latchesAfterStop.emplace_back(gpio[i].mask, gpio[i].latch);
  ClearInterrupt();
  return s;
}

std::vector<uint64_t> Positions(const Transfer& t) {
  const faults::Window w = faults::MeasureWindow(t);
  const uint64_t span = w.hostTo - w.hostFrom;
  return {w.hostFrom + 1, w.hostFrom + span / 3, w.hostFrom + 2 * span / 3};
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Interrupted anywhere in a transfer, the run stops within 100 ms, leaves the bridge
// lines at a normal start (3/3 the last write), closes the port, waits for no key and
// ends with the message and status 130.
TEST(StopRun, InterruptInEveryTransfer) {
  for (const Transfer& t : faults::AllTransfers()) {
    for (uint64_t at : Positions(t)) {
      SCOPED_TRACE(t.name + " at host byte " + std::to_string(at));
      const Stopped s = RunAndStop(t, Stop::Interrupt, at);
      EXPECT_EQ(kExitInterrupted, s.status);
      // A verify reads the flash only: it leaves no half image.
      const bool writes = t.name.rfind("verify", 0) != 0;
      EXPECT_TRUE(EndsWith(s.out, writes ? kInterrupted : kInterruptedIdle))
          << s.out.substr(s.out.size() > 300 ? s.out.size() - 300 : 0);
      EXPECT_EQ(std::string::npos, s.out.find("\nReset Device.\n"));
      ASSERT_FALSE(s.latchesAfterStop.empty());
      EXPECT_EQ(std::make_pair(3, 3), s.latchesAfterStop.back());
      EXPECT_LE(s.endUs - s.stopUs, 100000u);
      EXPECT_EQ(0u, s.portsOpen);
      EXPECT_EQ(0, s.keyReads);
    }
  }
}

// The port gone anywhere in a transfer: the run ends within a second with the lost
// line and the closing lines, touches the bridge no more (no closing reset) and exits 1.
TEST(StopRun, LostPortInEveryTransfer) {
  for (const Transfer& t : faults::AllTransfers()) {
    for (uint64_t at : Positions(t)) {
      SCOPED_TRACE(t.name + " at host byte " + std::to_string(at));
      const Stopped s = RunAndStop(t, Stop::LosePort, at);
      EXPECT_EQ(1, s.status);
      EXPECT_TRUE(EndsWith(s.out, kLostClosing)) << s.out.substr(s.out.size() > 300 ? s.out.size() - 300 : 0);
      EXPECT_EQ(std::string::npos, s.out.find("\nReset Device.\n"));
      EXPECT_TRUE(s.latchesAfterStop.empty());
      EXPECT_LE(s.endUs - s.stopUs, 1000000u);
      EXPECT_EQ(0u, s.portsOpen);
      // Only the closing pause waits for a key.
      EXPECT_EQ(1, s.keyReads);
    }
  }
}

// A card that never answers "#DEVERSION": a stop during the fifteen attempts ends
// them, and no verdict about the card it no longer asks follows the stop.
TEST(StopRun, StopDuringIdentificationSaysNothingMoreAboutTheCard) {
  Transfer t = faults::FpgaTransfer();
  t.config.firmware.answersDeversion = false;
  // The start-up is over well before 20 s; the fifteen unanswered asks last 30 s.
  const uint64_t duringTheAsks = 20000000;
  for (Stop how : {Stop::Interrupt, Stop::LosePort}) {
    SCOPED_TRACE(how == Stop::Interrupt ? "interrupt" : "lost port");
    const Stopped s = RunAndStop(t, how, 0, duringTheAsks);
    EXPECT_NE(std::string::npos,
              s.out.find("\nNow communicating with the card to obtain version information..."))
        << s.out;
    EXPECT_EQ(how == Stop::Interrupt ? kExitInterrupted : 1, s.status);
    EXPECT_TRUE(EndsWith(s.out, how == Stop::Interrupt ? std::string(kInterruptedIdle) : kLostClosing))
        << s.out;
    EXPECT_EQ(std::string::npos, s.out.find("Card version")) << s.out;
    EXPECT_EQ(std::string::npos, s.out.find("\nError : The Micro does not respond.\n")) << s.out;
    EXPECT_LE(s.endUs - s.stopUs, 1000000u);
  }
}

// The port gone right after the transfer's last byte: the transfer is done, and the
// closing reset is what finds the port gone; the run says so and exits 1.
TEST(StopRun, PortLostAfterTheLastByteIsReportedAtTheClosingReset) {
  const Transfer t = faults::FpgaTransfer();
  const Stopped s = RunAndStop(t, Stop::LosePort, faults::MeasureWindow(t).hostTo);
  EXPECT_EQ(1, s.status);
  EXPECT_TRUE(EndsWith(s.out, "\nReset Device.\n" + std::string(kLostClosing))) << s.out;
}

}  // namespace
