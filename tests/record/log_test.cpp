/*
 * Checks how console output is turned into log lines, first with the line splitter alone and then
 * with whole program runs that use --log on a simulated card. A carriage return redraws a line, so
 * a progress line passes through many states; the log keeps the first, those that reach a new ten
 * percent and the last. The full run compares the log with the captured console text to show that
 * the other lines all arrive unchanged and in order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "micro/micro_pgm.h"
#include "record/console_lines.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace {

class Collected : public ConsoleLines {
public:
  std::vector<std::string> lines;

protected:
  // Keeps the text and ignores the number that comes with it, so these cases do not depend on
  // time.
  void Line(const std::string& text, uint32_t) override { lines.push_back(text); }
};

std::vector<std::string> LinesOf(const std::vector<std::string>& pieces) {
  Collected c;
  for (const auto& p : pieces) c.Seen(p.data(), p.size(), false);
  // The last line may have no newline yet, like "C" in the first case; Finish hands it over.
  c.Finish();
  return c.lines;
}

// getline drops the newline and adds no empty line after a final one: "A\n" and "A" both give one
// entry.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(RunLog, LinesKeepTheLastStateAndEachTenPercent) {
  // In the progress case 0.50 is kept as the first state, 5.00 is dropped, 10.00 reaches a new
  // ten, 19.99 is dropped again, and 99.50 is the first state in the nineties. In the next case
  // 13.00 is in the same ten as 12.00 but is kept because the line ends there.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain lines, the open one at the end", {"\nA", "\nB\n", "C"}, {"", "A", "B", "C"}},
      {"progress",
       {"\nBegin\n", "\rJob at 0.50 %", "\rJob at 5.00 %", "\rJob at 10.00 %", "\rJob at 19.99 %",
        "\rJob at 20.00 %", "\rJob at 99.50 %", "\rJob at 100%\t\t\t\t", "\nDone"},
       {"", "Begin", "Job at 0.50 %", "Job at 10.00 %", "Job at 20.00 %", "Job at 99.50 %",
        "Job at 100%\t\t\t\t", "Done"}},
      {"the last state after a CR that ends the line",
       {"\rJob at 12.00 % ", "\rJob at 13.00 % ", "\r", "\nNext"},
       {"Job at 12.00 % ", "Job at 13.00 % ", "Next"}},
      {"a hundred percent given at its CR is not given twice",
       {" \rJob at 100 %     ", "\n\rOK"},
       {"Job at 100 %     ", "OK"}},
      {"a banner line drawn with a CR", {"\t\t\t*\r*\tName\n"}, {"*\tName"}},
      {"a message that ends with a CR",
       {"\nPlease connect it.\r", "\nIf not"},
       {"", "Please connect it.", "If not"}},
      {"a mismatch count after the percentage",
       {"\rJob at 1.00 % --- Mismatch Total 0", "\rJob at 2.00 % --- Mismatch Total 1", "\n"},
       {"Job at 1.00 % --- Mismatch Total 0", "Job at 2.00 % --- Mismatch Total 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, LinesOf(c.pieces)) << c.name;
}

TEST(RunLog, ProgressPercentReadsTheNumberBeforeTheSign) {
  EXPECT_DOUBLE_EQ(37.5, ProgressPercent("Job at 37.50 %"));
  EXPECT_DOUBLE_EQ(100, ProgressPercent("Job at 100%\t\t"));
  // A percent sign without a number and a text without the sign both give -1, which cannot be
  // mistaken for a real 0 %.
  EXPECT_DOUBLE_EQ(-1, ProgressPercent("Job at % done"));
  EXPECT_DOUBLE_EQ(-1, ProgressPercent("Wait..."));
}

// A whole update with a progress line: every console line is in the log with its time
// since the start, and the progress line adds a few lines, not one per block.
TEST(RunLog, AnUpdateIsLoggedLineByLineWithItsTimes) {
  WorkDir dir;
  dir.Write("Updater.ini",
            "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
            "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n"
            "[Device Firmware]\r\nFPGA=f.bin\r\n"
            "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n");
  dir.Write("f.bin", PatternBytes(64 * 1024, 5));
  CaptureConsole console;
  cardsim::CardConfig config;
  // 64 KiB in blocks of 256 bytes makes 256 blocks, enough redraws for the more than 100 carriage
  // returns expected below.
  config.fpga.blockSize = 256;
  SimWorld world(config);
  // This global outlives a single test, so it is cleared to keep the run independent of earlier
  // ones.
  MicroBootProgrammed = false;
  Program program;
  const char* argv[] = {"Updater.exe", "--log", "run.log"};
  EXPECT_EQ(0, RunCommandLine(program, 3, argv));
  EXPECT_EQ(PatternBytes(64 * 1024, 5), world.Card().State().fpga.bitstream);

  const std::vector<std::string> log = Split(dir.Read("run.log"));
  const std::regex stamped(R"(\[ *([0-9]+\.[0-9]{3})\] (.*))");
  std::vector<double> times;
  std::vector<std::string> texts;
  for (const auto& line : log) {
    std::smatch m;
    // A line without a stamp stops the test, so `times` and `texts` keep the same indexes as
    // `log`.
    ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
    times.push_back(std::stod(m[1]));
    texts.push_back(m[2]);
  }
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ("[   0.000] ", log[1].substr(0, 11));
  EXPECT_EQ("Successfully open the com port COM7", texts[1]);
  EXPECT_EQ("Wait...", texts[2]);
  EXPECT_EQ("Usb device : CP2102.", texts[3]);
  // The pause announced by "Wait..." has to show in the stamps: the device line follows 7 to 7.5 s
  // later.
  EXPECT_GE(times[3] - times[2], 7.0);
  EXPECT_LT(times[3] - times[2], 7.5);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1], times[i]) << texts[i];
  EXPECT_EQ("Press any key to continue . . . ", texts.back());

  // Line for line the console, but for the progress states between the tens.
  size_t progress = 0;
  std::vector<std::string> others;
  for (const auto& t : texts) {
    if (t.find("Job at") != std::string::npos) {
      ++progress;
    } else {
      others.push_back(t);
    }
  }
  std::vector<std::string> consoleLines;
  for (const auto& line : Split(console.out + "\n")) {
    // Finds what was drawn last on the line. The search starts one character before the end, so a
    // closing carriage return does not count as a redraw: in "A\rB\r" it starts at index 2 and
    // finds the one at 1, which leaves "B\r", and the next step cuts that to "B".
    const size_t cr = line.find_last_of('\r', line.size() > 1 ? line.size() - 2 : 0);
    std::string last = cr == std::string::npos ? line : line.substr(cr + 1);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    if (last.find("Job at") == std::string::npos) consoleLines.push_back(last);
  }
  EXPECT_EQ(consoleLines, others);
  EXPECT_GT(std::count(console.out.begin(), console.out.end(), '\r'), 100);
  // One line per ten percent, with a little room for the first and last states.
  EXPECT_GE(progress, 10u);
  EXPECT_LE(progress, 12u);
}

TEST(RunLog, AFileThatCannotBeWrittenIsRefused) {
  WorkDir dir;
  CaptureConsole console;
  SimWorld world;
  Program program;
  const char* argv[] = {"Updater.exe", "--log", "no/such/dir/run.log", "STATUS"};
  EXPECT_EQ(2, RunCommandLine(program, 4, argv));
  EXPECT_EQ("", console.out);
  // find must return 0, so the message has to open the error output. The refusal comes before any
  // port is opened.
  EXPECT_EQ(0, console.err.find("Bad option: --log: no/such/dir/run.log cannot be written\n"));
  EXPECT_EQ(0u, world.OpenCount());
}
