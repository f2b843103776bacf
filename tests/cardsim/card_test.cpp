// The card model: rates, reset and boot lines, latency, wire time and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/firmware_sim.h"
#include "tests/cardsim/card_fixture.h"

namespace {

using cardsim::ByteTime;
using cardsim::CardConfig;
using cardsim::FirmwareKind;
using cardsim::Micros;
using cardsim::MicroStart;
using cardsim::Ms;
using cardsim::WireTime;

// The whole answer to "#DEVTYPE\r" is 21 bytes with its line feed. The timing tests below use that
// length, so they must change if this text does.
const std::string kModel = "#DEVTYPE HDMITO3GSDI\n";

// The expected time adds up three parts: nine command bytes on the wire, 500 us of default
// latency, then 21 answer bytes. One microsecond before the end 20 bytes are waiting, and the next
// microsecond brings the last one.
TEST(CardWire, AnswerArrivesAfterWireTimeAndLatency) {
  CardDriver d;
  d.Write("#DEVTYPE\r");
  // Each run of bytes keeps the exact rate: 9 bytes take 781.25 us, not 9 x 87.
  const Micros firstLeaves = WireTime(9, 115200) + 500;
  // Advancing the card without reading leaves the arrived bytes in the host's queue, so
  // HostPending can count them before Read takes them all.
  d.now = firstLeaves + WireTime(21, 115200) - 1;
  d.card.AdvanceTo(d.now);
  EXPECT_EQ(d.card.HostPending(), 20u);
  EXPECT_EQ(d.Read(1), kModel);
}

// Nine separate writes at the same moment must form one run on the wire. Rounding each byte to 87
// us would give 783 us instead of 781.25, and the last answer byte would then miss the
// one-microsecond window checked here.
TEST(CardWire, BytesWrittenOneAtATimeKeepTheExactRate) {
  CardDriver d;
  for (char c : std::string("#DEVTYPE\r")) d.Write(std::string(1, c));
  d.now = WireTime(9, 115200) + 500 + WireTime(21, 115200) - 1;
  d.card.AdvanceTo(d.now);
  EXPECT_EQ(d.card.HostPending(), 20u);
  EXPECT_EQ(d.Read(1), kModel);
}

// With the wire limit off, neither the command nor the answer takes time, so all 21 bytes become
// readable together at exactly 2000 us.
TEST(CardWire, WithoutWireLimitOnlyTheLatencyCounts) {
  CardConfig config;
  config.wire.wireLimit = false;
  config.wire.answerLatency = 2000;
  CardDriver d(config);
  d.Write("#DEVTYPE\r");
  EXPECT_EQ(d.Read(1999), "");
  EXPECT_EQ(d.Read(1), kModel);
}

// Latency is zero here so that wire time alone decides: 9 bytes in and 21 out. One microsecond
// early the host has the first 20 bytes, and the line feed follows alone.
TEST(CardWire, HostBytesQueueOneAfterAnother) {
  CardConfig config;
  config.wire.answerLatency = 0;
  CardDriver d(config);
  d.Write("#DEVTYPE");
  d.Write("\r");  // waits behind the first eight bytes, one run with them
  EXPECT_EQ(d.Read(WireTime(9, 115200) + WireTime(21, 115200) - 1), std::string(kModel, 0, 20));
  EXPECT_EQ(d.Read(1), "\n");
}

// The extra delay comes on top of the default 500 us latency. At 3000 ms there is still nothing,
// and the answer is complete 500 us later.
TEST(CardWire, ExtraDelayIsAddedToEveryAnswer) {
  CardConfig config;
  config.wire.wireLimit = false;
  config.wire.extraDelay = Ms(3000);
  CardDriver d(config);
  d.Write("#DEVTYPE\r");
  EXPECT_EQ(d.Read(Ms(3000)), "");
  EXPECT_EQ(d.Read(500), kModel);
}

// A byte sent at a rate the receiver is not using is counted as lost and not delivered. In the
// second row the card loses all 9 command bytes and so answers nothing; in the third it hears the
// command, but the host loses the 21 answer bytes.
TEST(CardWire, RatesMustMatchBothWays) {
  struct Case {
    uint32_t sendAt;
    uint32_t listenAt;
    std::string expect;
    uint64_t lostToCard, lostToHost;
  };
  const std::vector<Case> cases = {
      {115200, 115200, kModel, 0, 0},
      {9600, 115200, "", 9, 0},
      {115200, 9600, "", 0, kModel.size()},
  };
  for (const Case& c : cases) {
    CardDriver d;
    d.Write("#DEVTYPE\r", c.sendAt);
    // The listening rate changes after the command was written, so the command still travels at
    // sendAt and the answer meets listenAt.
    d.card.SetHostBaud(d.now, c.listenAt);
    EXPECT_EQ(d.Read(Ms(100), c.listenAt), c.expect) << c.sendAt << " " << c.listenAt;
    EXPECT_EQ(d.card.State().link.lostToCard, c.lostToCard);
    EXPECT_EQ(d.card.State().link.lostToHost, c.lostToHost);
  }
}

TEST(CardWire, BootRomSpeaksAt9600) {
  CardConfig config;
  config.start = MicroStart::BootRom;
  CardDriver d(config);
  EXPECT_EQ(d.card.Running(), "bootrom");
  EXPECT_EQ(d.card.CardBaud(), 9600u);
}

// One reset: what was on the card before it, the level of the boot line during it, and what must
// run afterwards. The rate is not compared when the card ends up blank.
struct RestartCase {
  const char* name;
  MicroStart start;
  FirmwareKind kind;
  bool bootLow;
  std::string running;
  uint32_t baud;
};

// A low boot line selects the boot ROM unless the firmware in flash ignores that line. A blank
// card has no firmware to ignore it, so there the boot ROM starts whatever kind is configured.
// With the line high, flash content decides between firmware and blank.
TEST(CardGpio, ResetReleaseStartsWhatTheLinesAndFlashSelect) {
  const std::vector<RestartCase> cases = {
      {"firmware, boot high", MicroStart::Firmware, FirmwareKind::Current, false, "firmware", 115200},
      {"firmware, boot low", MicroStart::Firmware, FirmwareKind::Current, true, "bootrom", 9600},
      {"old firmware, boot low", MicroStart::Firmware, FirmwareKind::Old, true, "bootrom", 9600},
      {"ignores boot line, boot low", MicroStart::Firmware, FirmwareKind::IgnoresBootLine, true, "firmware",
       115200},
      {"blank, boot high", MicroStart::Blank, FirmwareKind::Current, false, "blank", 115200},
      {"blank, boot low", MicroStart::Blank, FirmwareKind::Current, true, "bootrom", 9600},
      {"blank ignoring kind, boot low", MicroStart::Blank, FirmwareKind::IgnoresBootLine, true, "bootrom",
       9600},
      {"boot program, boot high", MicroStart::BootProgram, FirmwareKind::Current, false, "firmware", 115200},
      {"boot rom, boot high, nothing in flash", MicroStart::BootRom, FirmwareKind::Current, false, "blank",
       9600},
  };
  for (const RestartCase& c : cases) {
    CardConfig config;
    config.start = c.start;
    config.firmware.kind = c.kind;
    CardDriver d(config);
    d.ResetPulse(c.bootLow);
    EXPECT_EQ(d.card.Running(), c.running) << c.name;
    if (c.running != "blank") {
      EXPECT_EQ(d.card.CardBaud(), c.baud) << c.name;
    }
  }
}

// The reset falls between hearing and answering: nine bytes need about 781 us and the answer
// starts 500 us after that, while the wait ends at about 883 us. The pending answer must vanish,
// and the command sent during reset must not be recorded, which keeps the count at 1.
TEST(CardGpio, HeldInResetTheCardHearsAndSaysNothing) {
  CardDriver d;
  d.Write("#DEVTYPE\r");
  d.Wait(9 * ByteTime(115200) + 100);  // the command is in, the answer not out yet
  d.Latch(2, 0);
  EXPECT_EQ(d.card.Running(), "reset");
  EXPECT_EQ(d.Read(Ms(100)), "");
  EXPECT_EQ(d.Ask("#DEVTYPE\r"), "");
  EXPECT_EQ(d.card.State().firmware.commands.size(), 1u);
  d.Latch(2, 2);
  EXPECT_EQ(d.Ask("#DEVTYPE\r"), kModel);
}

// Mask and latch use bit 0 for the boot line and bit 1 for reset. The half command shows whether a
// restart happened: a restart would have cleared "#DEVT", and "YPE\r" alone would get no model
// answer.
TEST(CardGpio, OnlyAnEdgeOfTheResetLineRestarts) {
  CardDriver d;
  d.Write("#DEVT");
  d.Wait(Ms(10));
  d.Latch(3, 3);  // already high: no restart, the half line survives
  d.Latch(1, 0);  // boot line alone: nothing until the next reset
  EXPECT_EQ(d.Ask("YPE\r"), kModel);
  EXPECT_EQ(d.card.Running(), "firmware");
}

// Each record keeps the time, mask and latch as written, while State().latch holds the combined
// level of both lines. The last write has latch 2, yet the state is 3 because bit 0 is outside its
// mask and stays high.
TEST(CardGpio, RecordsEveryLatchWrite) {
  CardDriver d;
  d.now = Ms(7000);
  d.Latch(3, 3);
  d.now = Ms(7500);
  d.Latch(2, 0);
  d.now = Ms(8000);
  d.Latch(2, 2);
  const auto& g = d.card.State().gpio;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].at, Ms(7000));
  EXPECT_EQ(g[1].at, Ms(7500));
  EXPECT_EQ(g[1].mask, 2);
  EXPECT_EQ(g[1].latch, 0);
  EXPECT_EQ(g[2].latch, 2);
  EXPECT_EQ(d.card.State().latch, 3);
}

// Zero means success for both bridge calls, and a null destination is reported as an error. On a
// failing bridge a latch write must also have no effect: the firmware keeps running and nothing is
// recorded.
TEST(CardGpio, PartNumberAndFailingBridge) {
  CardConfig config;
  config.wire.partNumber = 1;
  CardDriver d(config);
  uint8_t pn = 0;
  EXPECT_EQ(d.card.PartNumber(0, &pn), 0);
  EXPECT_EQ(pn, 1);
  EXPECT_NE(d.card.PartNumber(0, nullptr), 0);
  config.wire.bridgeFails = true;
  CardDriver f(config);
  pn = 0;
  EXPECT_NE(f.card.PartNumber(0, &pn), 0);
  EXPECT_NE(f.Latch(2, 0), 0);
  EXPECT_EQ(f.card.Running(), "firmware");
  EXPECT_TRUE(f.card.State().gpio.empty());
}

// The reset line cannot bring this firmware into the boot ROM, so the test gets there with the
// hand-over bytes. After a programming, the next reset with the boot line high turns the kind into
// Current, and from then on a low boot line is obeyed.
TEST(CardGpio, FirmwareIgnoringTheBootLineIsReplacedWhenTheBootRomRewritesFlash) {
  CardConfig config;
  config.firmware.kind = FirmwareKind::IgnoresBootLine;
  CardDriver d(config);
  d.ResetPulse(true);
  EXPECT_EQ(d.card.Running(), "firmware");
  for (char ch : std::string("\r1$6")) {
    d.Write(std::string(1, ch));
    d.Wait(Ms(500));
  }
  ASSERT_EQ(d.card.Running(), "bootrom");
  // Flash content and the programmed flag are set directly to stand for a finished programming,
  // without playing the boot ROM's dialogue. The flag matters because a session that wrote nothing
  // keeps the old firmware.
  d.card.MutableState().bootrom.flash.assign(16, 0x00);  // what a programming leaves
  d.card.MutableState().bootrom.programmed = true;
  d.ResetPulse(false);
  EXPECT_EQ(d.card.State().firmware.kind, FirmwareKind::Current);
  d.ResetPulse(true);
  EXPECT_EQ(d.card.Running(), "bootrom");
}

// The hand-over puts the card in the state the next dialogue expects: its reset with the
// boot line low starts the boot ROM, once; later resets are the firmware's own again.
TEST(CardGpio, HandOverMakesTheNextBootResetStartTheBootRom) {
  // This kind is needed to see the effect: with Current firmware the low boot line alone would
  // start the boot ROM, and the second reset could not show that the request was spent.
  CardConfig config;
  config.firmware.kind = FirmwareKind::IgnoresBootLine;
  CardDriver d(config);
  for (char ch : std::string("\r1$6")) {
    d.Write(std::string(1, ch));
    d.Wait(Ms(500));
  }
  ASSERT_EQ(d.card.Running(), "bootrom");
  d.ResetPulse(true);
  EXPECT_EQ(d.card.Running(), "bootrom");
  d.ResetPulse(true);
  EXPECT_EQ(d.card.Running(), "firmware") << "the request was used up";
}

// Visiting the boot ROM is not enough to replace the firmware. The kind stays Old, and its
// "ERROR\r" answer shows that the old behaviour is running and not just the stored setting.
TEST(CardGpio, BootRomSessionThatWroteNothingKeepsTheOldFirmware) {
  CardConfig config;
  config.firmware.kind = FirmwareKind::Old;
  CardDriver d(config);
  d.ResetPulse(true);
  ASSERT_EQ(d.card.Running(), "bootrom");
  d.ResetPulse(false);
  EXPECT_EQ(d.card.State().firmware.kind, FirmwareKind::Old);
  EXPECT_EQ(d.Ask("#DEVTYPE\r"), "ERROR\r");
}

// Sends each byte it hears back 20 ms later, after a "<" 10 ms later.
struct EchoLaterMode : cardsim::Mode {
  explicit EchoLaterMode(cardsim::CardContext& c) : card(c) {}
  void OnByte(uint8_t b) override {
    // The later timer is set first, so running timers in the order they were set would send the
    // bytes the wrong way round. The byte is captured by value because OnByte has returned by the
    // time the timer runs.
    card.After(Ms(20), [this, b] { card.Send(&b, 1); });
    card.After(Ms(10), [this] { card.Send("<"); });
  }
  const char* Name() const override { return "echo-later"; }
  // Not owned: the context must outlive the mode, and timers that capture the mode must not run
  // after it is destroyed.
  cardsim::CardContext& card;
};

// Without wire time and latency, output appears exactly when its timer runs: "<" at 10 ms and "a"
// at 20 ms. The read ending one microsecond before 20 ms pins the second one.
TEST(CardTimers, TimersRunInTimeOrder) {
  CardConfig config;
  config.wire.wireLimit = false;
  config.wire.answerLatency = 0;
  CardDriver d(config);
  d.card.Context().EnterMode(std::make_unique<EchoLaterMode>(d.card.Context()));
  d.Write("a");
  EXPECT_EQ(d.Read(Ms(10)), "<");
  EXPECT_EQ(d.Read(Ms(10) - 1), "");
  EXPECT_EQ(d.Read(1), "a");
  EXPECT_EQ(d.card.ModeName(), "echo-later");
}

// The reset comes at 5 ms, before either timer is due. Both latch writes happen at the same
// simulated time, so the edges alone must be enough to cancel the timers and bring the firmware
// back.
TEST(CardTimers, AResetCancelsTimersAndQueuedOutput) {
  CardConfig config;
  config.wire.wireLimit = false;
  config.wire.answerLatency = 0;
  CardDriver d(config);
  d.card.Context().EnterMode(std::make_unique<EchoLaterMode>(d.card.Context()));
  d.Write("a");
  d.Wait(Ms(5));
  d.Latch(2, 0);
  d.Latch(2, 2);
  EXPECT_EQ(d.Read(Ms(100)), "");
  EXPECT_EQ(d.card.ModeName(), "firmware");
}

TEST(CardTimers, ModeLeftInsideItsOwnCallStaysUsableUntilTheCallEnds) {
  // The firmware enters the FPGA mode from inside its byte handler.
  CardDriver d;
  // The command's CR makes the firmware mode replace itself while its OnByte is still running. The
  // old mode has to stay alive until that call returns, or the rest of the handler would use a
  // destroyed object.
  d.Ask("#FLASHW 64\r");
  EXPECT_NE(d.card.ModeName(), "firmware");
  d.card.Context().EnterFirmware();
  EXPECT_EQ(d.Ask("#DEVTYPE\r"), "#DEVTYPE HDMITO3GSDI\n");
}

// One fault setting and the answer the host must then see. An empty setup leaves the wire
// configuration at its defaults.
struct FaultCase {
  const char* name;
  std::function<void(cardsim::WireConfig&)> setup;
  std::string answer;
};

// Byte positions count from 1, so 10 is the CR of "#FPGAVERS\r" and answer byte 3 is the "P". Zero
// is a real value for silentAfter: no answer byte gets out at all.
TEST(CardFaults, DeterministicFaultsOnTheAnswer) {
  const std::string fpga = "#FPGAVERS 1.02\r";
  const std::vector<FaultCase> cases = {
      {"none", nullptr, fpga},
      {"drop first command byte", [](cardsim::WireConfig& w) { w.toCard.dropAt = 1; }, ""},
      {"drop CR", [](cardsim::WireConfig& w) { w.toCard.dropAt = 10; }, ""},
      {"drop 3rd answer byte", [](cardsim::WireConfig& w) { w.toHost.dropAt = 3; }, "#FGAVERS 1.02\r"},
      {"duplicate 1st answer byte", [](cardsim::WireConfig& w) { w.toHost.duplicateAt = 1; },
       "##FPGAVERS 1.02\r"},
      {"silent after 5", [](cardsim::WireConfig& w) { w.silentAfter = 5; }, "#FPGA"},
      {"silent from the start", [](cardsim::WireConfig& w) { w.silentAfter = 0; }, ""},
      {"drop every answer byte", [](cardsim::WireConfig& w) { w.toHost.dropRate = 1; }, ""},
  };
  for (const FaultCase& c : cases) {
    CardConfig config;
    if (c.setup) c.setup(config.wire);
    CardDriver d(config);
    EXPECT_EQ(d.Ask("#FPGAVERS\r"), c.answer) << c.name;
  }
}

// The command starts with two "#" so that dropping byte 2 still leaves a valid "#FPGAVERS".
// Without an answer there would be no to-host byte to duplicate, and the second log entry could
// not appear.
TEST(CardFaults, FaultsAreLogged) {
  CardConfig config;
  config.wire.toCard.dropAt = 2;
  config.wire.toHost.duplicateAt = 1;
  CardDriver d(config);
  d.Ask("##FPGAVERS\r");
  const auto& log = d.card.State().log;
  auto has = [&log](const std::string& text) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("wire: dropped to-card byte 2"));
  EXPECT_TRUE(has("wire: duplicated to-host byte 1"));
}

// Doubling byte 3, the "P", gives "#FPPGAVERS". The firmware records the line as received and, not
// knowing it, passes it to the script handler, so it shows up in both lists.
TEST(CardFaults, DuplicatedCommandByteMakesAnotherCommand) {
  CardConfig config;
  config.wire.toCard.duplicateAt = 3;
  CardDriver d(config);
  d.Ask("#FPGAVERS\r");
  EXPECT_EQ(d.card.State().firmware.commands, std::vector<std::string>{"#FPPGAVERS"});
  EXPECT_EQ(d.card.State().script.commands, std::vector<std::string>{"#FPPGAVERS"});
}

// A corrupted byte is changed but not lost: the length stays 15 and the other 14 bytes match.
TEST(CardFaults, CorruptionChangesOneBitOfTheChosenByte) {
  CardConfig config;
  config.wire.toHost.corruptAt = 2;
  CardDriver d(config);
  const std::string got = d.Ask("#FPGAVERS\r");
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.substr(0, 1) + got.substr(2), "#PGAVERS 1.02\r");
  const unsigned diff = static_cast<unsigned char>(got[1]) ^ 'F';
  // A value with a single bit set has no bit in common with itself minus one. A difference of 4
  // gives 4 & 3 = 0 and passes, while 3 gives 3 & 2 = 2 and fails; zero is excluded separately
  // because it would mean no change.
  EXPECT_TRUE(diff != 0 && (diff & (diff - 1)) == 0) << diff;
}

// The same seed must give the same fate for all 1000 bytes, and another seed a different sequence.
// Each run builds its own WireFaults, so no random state carries over.
TEST(CardFaults, RatesAreReproducibleFromTheSeed) {
  auto run = [](uint32_t seed) {
    cardsim::WireConfig w;
    w.seed = seed;
    w.toCard.dropRate = 0.3;
    w.toCard.corruptRate = 0.2;
    cardsim::WireFaults f(w);
    std::string fates;
    for (int i = 0; i < 1000; ++i) {
      const cardsim::ByteFate fate = f.ToCard('A');
      // A dropped byte counts as dropped even if it was also corrupted. About 300 of 1000 bytes
      // are therefore drops, and corruption shows on about 0.2 of the other 700, or 140; the
      // limits below leave wide room around both.
      fates += fate.dropped ? 'd' : (fate.byte != 'A' ? 'c' : '.');
    }
    return fates;
  };
  const std::string a = run(7);
  EXPECT_EQ(a, run(7));
  EXPECT_NE(a, run(8));
  const auto drops = std::count(a.begin(), a.end(), 'd');
  const auto corrupt = std::count(a.begin(), a.end(), 'c');
  EXPECT_GT(drops, 220);
  EXPECT_LT(drops, 380);
  EXPECT_GT(corrupt, 90);
  EXPECT_LT(corrupt, 200);
}

}  // namespace
