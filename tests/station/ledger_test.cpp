/*
 * Pins the exact text of a ledger line and of the header above it. LedgerLine joins the station's
 * context, a time, a slot and one CardResult into 22 comma-separated fields, the same number and
 * order as LedgerHeader names. A new column therefore has to change both functions and these
 * expected strings together.
 */
#include <gtest/gtest.h>

#include <string>

#include "station/ledger.h"

TEST(Ledger, OneLineWithTheVersionsBeforeAndAfterAndEachComponent) {
  LedgerContext x;
  x.host = "bench-7";
  x.station = "line 2";
  x.lot = "L-0412";
  x.operatorName = "Kim, J.";
  x.iniSha256 = "ab12";
  x.package = {{"Micro", "2.05"}, {"device1", "1.20"}, {"device5", "1.20"}, {"FPGA", "1.03"}};
  CardResult c;
  c.port = "COM41";
  c.serial = "0001A2B3";
  c.card = "HDMI TO 3G-SDI rev.3";
  c.result = "failed";
  c.failedStep = "device5";
  c.detail = "The device answered \"NAK\"";
  c.seconds = 83.26;
  c.record = "A1-20270102T081500Z.json";
  // A component that was not run shows its action (up-to-date, not-written); one that ran shows
  // its result (ok, failed).
  c.components = {{"Micro", "up-to-date", "not run"},
                  {"device1", "write", "ok"},
                  {"device5", "write", "failed"},
                  {"FPGA", "write", "ok"},
                  {"EDID", "not-written", "not run"}};
  // The versions after are worked out, not read: device1 was written, so it takes the package's
  // 1.20, while device5 failed and keeps 1.19. The trailing carriage return is dropped, and micro
  // moves to the front.
  c.versionsBefore = {{"device1", "1.10"}, {"device5", "1.19"}, {"fpga", "1.02\r"}, {"micro", "2.05"}};
  EXPECT_EQ(
      "2027-01-02T08:16:23Z,bench-7,line 2,L-0412,\"Kim, J.\",A1,COM41,0001A2B3,HDMI TO 3G-SDI rev.3,"
      "micro=2.05 device1=1.10 device5=1.19 fpga=1.02,micro=2.05 device1=1.20 device5=1.19 fpga=1.03,"
      "up-to-date,ok,failed,ok,not-written,83.3,FAIL,failed,\"device5: The device answered "
      "\"\"NAK\"\"\",ab12,"
      "A1-20270102T081500Z.json\n",
      LedgerLine(x, "2027-01-02T08:16:23Z", "A1", c));

  // Empty fields keep their commas, so the columns still line up for a card with no versions or
  // components.
  CardResult passed;
  passed.passed = true;
  passed.result = "up to date";
  passed.port = "COM42";
  EXPECT_EQ("t,bench-7,line 2,L-0412,\"Kim, J.\",A2,COM42,,,,,,,,,,0.0,PASS,up to date,,ab12,\n",
            LedgerLine(x, "t", "A2", passed));
  EXPECT_EQ(
      "time,host,station,lot,operator,slot,port,serial,model,versions_before,versions_after,"
      "Micro,device1,device5,FPGA,EDID,seconds,outcome,result,reason,ini_sha256,record\n",
      LedgerHeader());
}
