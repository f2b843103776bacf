/*
 * Checks the watch table in two layers. SlotTableLines turns a heading, slot rows, a look and a
 * tick into finished lines, and is compared as text for width, colour and paging. SlotTable adds
 * the terminal side: when to redraw and how far to move the cursor up first. A hand-moved clock
 * and captured standard output make that timing exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/slot_table.h"
#include "tests/support/step_clock.h"

namespace {

// Slots run eight to a letter, so index 8 is B1 and index 18 is C3. The rows cycle through two
// running steps, a pass and a failure, and the ticks 1000 to 84000 give 83 seconds, shown as 1:23.
std::vector<SlotRow> Bench(int n) {
  std::vector<SlotRow> rows;
  for (int i = 0; i < n; ++i) {
    SlotRow r;
    r.slot = std::string(1, static_cast<char>('A' + i / 8)) + std::to_string(i % 8 + 1);
    r.port = "COM" + std::to_string(41 + i);
    r.serial = "0001A2" + std::to_string(10 + i);
    r.model = "HDMI TO 3G-SDI rev.3";
    r.started = true;
    r.startTick = 1000;
    r.endTick = 84000;
    switch (i % 4) {
      case 0: r.step = "device1 37 %"; break;
      case 1: r.step = "Micro (boot ROM) 5 %"; break;
      case 2: r.done = r.passed = true; break;
      case 3:
        r.done = true;
        r.reason = "device5: The device did not answer after 256 bytes";
        break;
    }
    rows.push_back(r);
  }
  return rows;
}

// Counts the characters that take up a column, leaving out colour sequences.
size_t Visible(const std::string& line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm') ++i;
      // Here i stands on the closing m, and the loop's own increment steps past it.
      continue;
    }
    ++n;
  }
  return n;
}

}  // namespace

TEST(SlotTable, SixteenSlotsFitEightyByTwentyFour) {
  TableHead head{"2027-01-02", 41, 3};
  TableLook look;  // 80 x 24
  const std::vector<std::string> lines = SlotTableLines(head, Bench(16), look, 84000);
  // A title, a column heading and 16 slots.
  ASSERT_EQ(18u, lines.size());
  EXPECT_EQ("updater-station --watch  2027-01-02  passed 41  failed 3", lines[0]);
  EXPECT_EQ("SLOT PORT       CARD                     STEP             TIME    RESULT", lines[1]);
  EXPECT_EQ("A1   COM41      0001A210 HDMI TO 3G-SDI  device1     37%  1:23", lines[2]);
  EXPECT_EQ("A2   COM42      0001A211 HDMI TO 3G-SDI  Micro (ROM) 5%   1:23", lines[3]);
  EXPECT_EQ("A3   COM43      0001A212 HDMI TO 3G-SDI                   1:23    PASS", lines[4]);
  // The reason is cut between words: "FAIL device5:" ends at column 79, and the next word would
  // pass 80. The 132-column case below shows it whole.
  EXPECT_EQ("A4   COM44      0001A213 HDMI TO 3G-SDI                   1:23    FAIL device5:", lines[5]);
  for (const std::string& l : lines) EXPECT_LE(Visible(l), 80u) << l;

  look.colour = true;
  const std::vector<std::string> coloured = SlotTableLines(head, Bench(16), look, 84000);
  EXPECT_EQ(lines[4].substr(0, lines[4].size() - 4) + "\x1b[1;32mPASS\x1b[0m", coloured[4]);
  // The RESULT column starts at offset 66, so the whole failure text is coloured, not just the
  // word FAIL.
  EXPECT_EQ(lines[5].substr(0, 66) + "\x1b[1;31m" + lines[5].substr(66) + "\x1b[0m", coloured[5]);
  EXPECT_EQ(lines[2], coloured[2]);  // no colour while it runs

  look.colour = false;
  look.columns = 132;
  EXPECT_EQ(
      "A4   COM44      0001A213 HDMI TO 3G-SDI                   1:23    FAIL device5: The device did not "
      "answer after 256 bytes",
      SlotTableLines(head, Bench(16), look, 84000)[5]);
}

TEST(SlotTable, MoreSlotsThanRowsArePagedNeverTallerThanTheScreen) {
  TableHead head{"2027-01-02", 0, 0};
  TableLook look;
  look.rows = 12;  // nine slots a page
  const std::vector<SlotRow> rows = Bench(20);
  for (int page = 0; page < 4; ++page) {
    look.page = page;
    const std::vector<std::string> lines = SlotTableLines(head, rows, look, 84000);
    // Twenty slots split into 9, 9 and 2, and page 3 wraps to the first. The two extra lines are
    // the title and the column heading.
    const size_t want = page % 3 == 2 ? 2 + 2 : 2 + 9;
    ASSERT_EQ(want, lines.size()) << page;
    EXPECT_EQ("updater-station --watch  2027-01-02  passed 0  failed 0  page " +
                  std::to_string(page % 3 + 1) + "/3",
              lines[0]);
    EXPECT_EQ(rows[static_cast<size_t>(page % 3) * 9].slot, lines[2].substr(0, 2)) << page;
  }
}

// 32 cards' progress changes on nearly every round of the watch loop; the table is drawn
// again at most four times a second, at once when forced, and at once after a line said
// above it.
TEST(SlotTable, RedrawsOnATerminalAreAtMostFourASecond) {
  StepClock clock(10000);
  const TableHead head{"2027-01-02", 0, 0};
  std::vector<SlotRow> rows = Bench(1);
  SlotTable table(true, false, false, clock.now);
  // Builds the expected terminal output: move up over the old table if there is one, erase and
  // rewrite each line, then clear whatever is left below.
  const auto draw = [&](int up) {
    std::string out = up > 0 ? "\x1b[" + std::to_string(up) + "A" : "";
    for (const std::string& l : SlotTableLines(head, rows, TableLook(), clock.now))
      out += "\r\x1b[2K" + l + "\n";
    return out + "\x1b[J";
  };
  const auto shown = [&](bool force) {
    testing::internal::CaptureStdout();
    table.Show(head, rows, force);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(draw(0), shown(false));
  rows[0].step = "device1 38 %";
  clock.Advance(249);
  EXPECT_EQ("", shown(false));
  clock.Advance(1);
  // One slot makes a table of three lines, so the cursor goes up three. This is tick 250 after the
  // first drawing; at 249 nothing was printed.
  EXPECT_EQ(draw(3), shown(false));
  rows[0].step = "device1 39 %";
  clock.Advance(10);
  EXPECT_EQ(draw(3), shown(true));
  testing::internal::CaptureStdout();
  table.Say("updater-station: COM9 is in no slot of the slots file; ignored");
  testing::internal::GetCapturedStdout();
  clock.Advance(10);
  // The said line now stands below the old table, so the new one starts at the cursor without
  // moving up, and the quarter-second wait does not apply.
  EXPECT_EQ(draw(0), shown(false));
}
