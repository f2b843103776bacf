/*
 * Checks the two forms of a run's summary, an aligned table for people and a CSV for programs,
 * against the same three cards. The forms differ on purpose: the table shows a dash for an empty
 * cell and a clock time, the CSV an empty field and decimal seconds.
 */
#include <gtest/gtest.h>

#include "station/summary_text.h"

namespace {

// One card has its fields filled, one failed before its serial and name were known, and one had
// nothing to write. The times cover under a minute, over a minute and over an hour.
StationSummary ThreeCards() {
  StationSummary s;
  CardResult a;
  a.port = "COM31";
  a.serial = "0001";
  a.card = "HDMI TO 3G-SDI rev.3";
  a.result = "updated";
  a.written = {"Micro", "FPGA"};
  a.seconds = 65.25;
  a.passed = true;
  CardResult b;
  b.port = "/dev/ttyUSB1";
  b.result = "failed";
  b.failedStep = "device5";
  b.detail = "Error: \"NACK\", block 0x100";
  b.written = {"FPGA"};
  b.seconds = 3725;
  CardResult c;
  c.port = "COM33";
  c.card = "HDMI TO 3G-SDI rev.3";
  c.result = "up to date";
  c.seconds = 9.9;
  c.passed = true;
  s.cards = {a, b, c};
  return s;
}

}  // namespace

// A column is as wide as its longest cell plus two spaces: /dev/ttyUSB1 makes the first one 14.
// Seconds are cut, not rounded, so 9.9 shows as 0:09. A failure's detail goes below the table,
// where its length cannot widen a column.
TEST(SummaryText, TableAlignsTheColumnsAndCountsThePassedCards) {
  EXPECT_EQ(
      "PORT          SERIAL  CARD                  RESULT      FAILED STEP  TIME     WRITTEN\n"
      "COM31         0001    HDMI TO 3G-SDI rev.3  updated     -            1:05     Micro, FPGA\n"
      "/dev/ttyUSB1  -       -                     failed      device5      1:02:05  FPGA\n"
      "COM33         -       HDMI TO 3G-SDI rev.3  up to date  -            0:09     -\n"
      "/dev/ttyUSB1: Error: \"NACK\", block 0x100\n"
      "2 of 3 cards passed.\n",
      SummaryTable(ThreeCards()));
  StationSummary s = ThreeCards();
  s.interrupted = true;
  EXPECT_NE(std::string::npos, SummaryTable(s).find("\n2 of 3 cards passed (interrupted).\n"));
}

// The notes join the result in brackets, and the longest, 43 characters, sets the RESULT column to
// 45 for the heading and the other rows too.
TEST(SummaryText, ARowSaysWhatTheRunFinishedOfAnEarlierOne) {
  StationSummary s = ThreeCards();
  s.cards[0].resumed = {"resumes Micro"};
  s.cards[2].resumed = {"reset after EDID", "resumes FPGA"};
  const std::string result = "RESULT                                       ";
  EXPECT_EQ("PORT          SERIAL  CARD                  " + result +
                "FAILED STEP  TIME     WRITTEN\n"
                "COM31         0001    HDMI TO 3G-SDI rev.3  updated (resumes Micro)                      -  "
                "          "
                "1:05     Micro, FPGA\n"
                "/dev/ttyUSB1  -       -                     failed                                       "
                "device5      "
                "1:02:05  FPGA\n"
                "COM33         -       HDMI TO 3G-SDI rev.3  up to date (reset after EDID, resumes FPGA)  -  "
                "          "
                "0:09     -\n"
                "/dev/ttyUSB1: Error: \"NACK\", block 0x100\n"
                "2 of 3 cards passed.\n",
            SummaryTable(s));
}

// Only the detail holds a comma and quotes, so it alone is quoted, with its quotes doubled.
// Written components are joined by spaces and need no quoting. 65.25 lies exactly halfway and
// prints as 65.2.
TEST(SummaryText, CsvQuotesWhatMustBeQuoted) {
  EXPECT_EQ(
      "port,serial,card,result,failed step,seconds,written,detail\r\n"
      "COM31,0001,HDMI TO 3G-SDI rev.3,updated,,65.2,Micro FPGA,\r\n"
      "/dev/ttyUSB1,,,failed,device5,3725.0,FPGA,\"Error: \"\"NACK\"\", block 0x100\"\r\n"
      "COM33,,HDMI TO 3G-SDI rev.3,up to date,,9.9,,\r\n",
      SummaryCsv(ThreeCards()));
}
