/*
 * Checks how the end of an updater process and its run record become one CardResult. Ended builds
 * the process side, MakeRecord the record side, and UpdateVerdict merges them; the table of cases
 * fixes which source wins when they disagree. The other tests cover cards that never started, the
 * version check after an update, which can turn a pass into a failure, and journal notes read from
 * a real record file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/verdict.h"
#include "tests/support/work_dir.h"

namespace {

// The second string is the stem of the record and log file names; the third is the serial from the
// port list.
const CardId kCard = {"/dev/ttyUSB0", "dev_ttyUSB0", "0001", ""};

enum class Record { kNone, kWrote, kBootFailed, kNothing };

// kNone returns before read is set, so it stands for a missing record; kNothing falls to the
// default branch.
RecordView MakeRecord(Record kind) {
  RecordView r;
  if (kind == Record::kNone) return r;
  r.read = true;
  switch (kind) {
    case Record::kWrote:
      r.components = {{"Micro", "boot-rom", "ok"},
                      {"device1", "write", "ok"},
                      {"device5", "write", "failed"},
                      {"FPGA", "write", "not run"}};
      // Stray line breaks and tabs are put in on purpose. The expected detail has each inner
      // control character turned into a space, three in a row here, and the ends trimmed.
      r.lastFailure = "\r Error: \"NACK\"\r\n\tblock 0x100 \n";
      break;
    case Record::kBootFailed:
      r.components = {{"Micro", "boot-rom", "failed"}, {"device1", "write", "not run"}};
      break;
    default: r.components = {{"Micro", "up-to-date", "not run"}, {"FPGA", "up-to-date", "not run"}};
  }
  return r;
}

// The work step is always device5, so a verdict naming another step must have taken it from
// elsewhere. The 42.4 seconds appear as "42 s" in the time limit's detail.
UpdateRun Ended(ChildEnd::Kind kind, int code, StopReason stop) {
  UpdateRun run;
  run.id = kCard;
  run.cardName = "HDMI TO 3G-SDI rev.3";
  run.workStep = "device5";
  run.seconds = 42.4;
  run.end.kind = kind;
  run.end.code = code;
  run.end.cpuSeconds = 1.5;
  run.stop = stop;
  return run;
}

struct Case {
  const char* name;
  ChildEnd::Kind kind;
  int code;
  StopReason stop;
  Record record;
  const char* result;
  const char* failedStep;
  const char* detail;
  bool passed;
  int exitStatus;
};

const ChildEnd::Kind kExit = ChildEnd::kExited, kSignal = ChildEnd::kSignalled;
const StopReason kNo = StopReason::kNotAsked, kLimit = StopReason::kTimeLimit,
                 kCtrlC = StopReason::kInterrupt;

// A stop that was asked for outranks the exit code and the record, and exit code 2 means a refused
// command line whatever the record holds. Otherwise the failed step is the record's failed
// component, or else the run's work step. Exit 0 without a record still fails, although exitStatus
// stays 0, so passed and not exitStatus tells success. A process ended by a signal has exitStatus
// -1.
const Case kCases[] = {
    {"wrote", kExit, 0, kNo, Record::kWrote, "updated", "", "", true, 0},
    {"nothing to write", kExit, 0, kNo, Record::kNothing, "up to date", "", "", true, 0},
    {"a component failed", kExit, 1, kNo, Record::kWrote, "failed", "device5",
     "Error: \"NACK\"   block 0x100", false, 1},
    {"the boot ROM's Micro failed", kExit, 1, kNo, Record::kBootFailed, "failed", "Micro (boot ROM)", "",
     false, 1},
    {"failed before any component", kExit, 1, kNo, Record::kNothing, "failed", "device5", "", false, 1},
    {"failed without a record", kExit, 3, kNo, Record::kNone, "failed", "device5", "no run record", false, 3},
    {"passed without a record", kExit, 0, kNo, Record::kNone, "failed", "record", "no run record", false, 0},
    {"usage", kExit, 2, kNo, Record::kWrote, "failed", "usage", "the updater refused its command line", false,
     2},
    {"signalled", kSignal, 9, kNo, Record::kWrote, "stopped", "device5", "the updater ended by signal 9",
     false, -1},
    {"past the time limit", kExit, 1, kLimit, Record::kWrote, "stopped", "device5",
     "stopped after 42 s, past the time limit", false, 1},
    {"past the time limit, killed", kSignal, 9, kLimit, Record::kNone, "stopped", "device5",
     "stopped after 42 s, past the time limit", false, -1},
    {"interrupted", kExit, 130, kCtrlC, Record::kWrote, "interrupted", "device5", "", false, 130},
    {"interrupted, killed", kSignal, 9, kCtrlC, Record::kNone, "interrupted", "device5", "", false, -1},
};

}  // namespace

TEST(Verdict, EachWayAnUpdateEnds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CardResult r = UpdateVerdict(Ended(c.kind, c.code, c.stop), MakeRecord(c.record));
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.failedStep, r.failedStep);
    EXPECT_EQ(c.detail, r.detail);
    EXPECT_EQ(c.passed, r.passed);
    EXPECT_EQ(c.exitStatus, r.exitStatus);
  }
}

// Written follows the components' own results, not the exit code: device5 failed and the FPGA was
// not run, so neither is listed. A Micro written through the boot-rom action gets its longer name.
TEST(Verdict, WrittenAreTheComponentsTheRecordCallsOkEvenWhenTheRunFailed) {
  for (int code : {0, 1}) {
    const CardResult r = UpdateVerdict(Ended(kExit, code, kNo), MakeRecord(Record::kWrote));
    EXPECT_EQ((std::vector<std::string>{"Micro (boot ROM)", "device1"}), r.written);
  }
  EXPECT_TRUE(UpdateVerdict(Ended(kExit, 0, kNo), MakeRecord(Record::kNothing)).written.empty());
}

// The record has the last word on serial and card name. Without it the serial comes from the port
// list and the name from the run's banner.
TEST(Verdict, TheRecordsSerialAndCardComeBeforeTheListAndTheBanner) {
  UpdateRun run = Ended(kExit, 0, kNo);
  RecordView rec = MakeRecord(Record::kWrote);
  CardResult r = UpdateVerdict(run, rec);
  EXPECT_EQ("/dev/ttyUSB0", r.port);
  EXPECT_EQ("0001", r.serial);
  EXPECT_EQ("HDMI TO 3G-SDI rev.3", r.card);
  EXPECT_EQ("dev_ttyUSB0.json", r.record);
  EXPECT_EQ("dev_ttyUSB0.log", r.log);
  EXPECT_DOUBLE_EQ(42.4, r.seconds);
  EXPECT_DOUBLE_EQ(1.5, r.cpuSeconds);

  rec.serial = "REC9";
  rec.card = "3G-SDI TO HDMI rev.1";
  r = UpdateVerdict(run, rec);
  EXPECT_EQ("REC9", r.serial);
  EXPECT_EQ("3G-SDI TO HDMI rev.1", r.card);

  // With neither a record nor a listed serial, the serial is what follows "serial:" in the card's
  // own name.
  run.id = {"serial:AB12", "serial_AB12", "", ""};
  r = UpdateVerdict(run, MakeRecord(Record::kNone));
  EXPECT_EQ("AB12", r.serial);
}

// An empty message gives the standard detail, while a start error is passed on as it is. The
// record's file name is filled in although the updater did not run, and exitStatus is -1, as for a
// process ended by a signal.
TEST(Verdict, ACardThatNeverRan) {
  CardResult r = NotRunVerdict({"serial:AB12", "serial_AB12", "", ""}, false, "");
  EXPECT_EQ("not run", r.result);
  EXPECT_EQ("stopped before it started", r.detail);
  EXPECT_EQ("AB12", r.serial);
  EXPECT_EQ("serial_AB12.json", r.record);
  EXPECT_EQ("", r.card);
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(-1, r.exitStatus);

  r = NotRunVerdict(kCard, true, "cannot run ./updater: No such file or directory");
  EXPECT_EQ("not run", r.result);
  EXPECT_EQ("cannot run ./updater: No such file or directory", r.detail);
  EXPECT_EQ("0001", r.serial);
}

TEST(Verdict, VersionMismatchNamesWhatDiffersFromThePackage) {
  const std::vector<PackageVersion> package = {
      {"Micro", "2.04"}, {"device1", "1.10"}, {"device5", "1.19"}, {"FPGA", "1.02"}};
  const std::string all =
      "Card version 3\nMicro Version: 2.04\r\nDevice1 Version: 1.10\nDevice5 Version: 1.19\n"
      "FPGA Version: 1.02\r\n";
  // device5 differs and the FPGA line is absent, which gives the two kinds of mismatch: another
  // version, and no answer.
  const std::string partial = "\nMicro Version: 2.04\nDevice1 Version: 1.10\nDevice5 Version: 1.18\n";
  const struct {
    const std::string* info;
    bool succeeded;
    const char* mismatch;
  } kChecks[] = {
      {&all, true, ""},
      {&all, false, "INFO failed"},
      {&partial, true, "device5 1.18 (package 1.19), FPGA no answer (package 1.02)"},
      {&partial, false, "INFO failed: device5 1.18 (package 1.19), FPGA no answer (package 1.02)"},
  };
  for (const auto& c : kChecks) {
    SCOPED_TRACE(c.mismatch);
    EXPECT_EQ(c.mismatch, VersionMismatch(*c.info, package, c.succeeded));
  }
}

// FailCheckAfter changes the finished result in place and leaves written alone, since those
// components were in fact programmed.
TEST(Verdict, ACheckAfterFailureFailsAPassedCard) {
  CardResult r = UpdateVerdict(Ended(kExit, 0, kNo), MakeRecord(Record::kWrote));
  FailCheckAfter(r, "device5 1.18 (package 1.19)");
  EXPECT_FALSE(r.passed);
  EXPECT_EQ("failed", r.result);
  EXPECT_EQ("check-after", r.failedStep);
  EXPECT_EQ("device5 1.18 (package 1.19)", r.detail);
  EXPECT_EQ((std::vector<std::string>{"Micro (boot ROM)", "device1"}), r.written);
}

// The action decides the wording: reset-first becomes "reset after", the other two "resumes". The
// name gamma passes straight through, so the text is not limited to the usual components.
// UpdateVerdict hands the list on in the same order.
TEST(Verdict, WhatTheRunFinishedOfItsJournalIsOnTheRow) {
  WorkDir dir;
  dir.Write("card.json",
            "{\"format\": \"updater-run-record\", \"formatVersion\": 1, \"outcome\": \"success\", "
            "\"exitStatus\": 0,"
            " \"journal\": [{\"component\": \"Micro\", \"action\": \"micro-at-start-up\"},"
            " {\"component\": \"gamma\", \"action\": \"reset-first\"},"
            " {\"component\": \"FPGA\", \"action\": \"write\"}]}");
  const RecordView rec = ReadRunRecord(dir.Path() + "/card.json");
  ASSERT_TRUE(rec.read);
  const std::vector<std::string> want = {"resumes Micro", "reset after gamma", "resumes FPGA"};
  EXPECT_EQ(want, rec.resumed);
  EXPECT_EQ(want, UpdateVerdict(Ended(kExit, 0, kNo), rec).resumed);
  EXPECT_TRUE(UpdateVerdict(Ended(kExit, 0, kNo), MakeRecord(Record::kWrote)).resumed.empty());
}
