#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "core/files.h"
#include "core/interrupt.h"
#include "micro/micro_pgm.h"
#include "record/run_record.h"
#include "tests/app/package_fixture.h"
#include "tests/micro/flash_fixture.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

using nlohmann::json;

namespace {

std::string Ini(const std::string& versions, const std::string& force) {
  return "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n[Device Version]\r\n" + versions +
         "[Device "
         "Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\nEDID=e.bin\r\n" +
         "[Force Update]\r\n" + force;
}
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const char kSame[] = "device1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n";
const char kNoForce[] = "device1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";

struct RunSetup {
  std::vector<std::string> words;
  std::string ini = Ini(kSame, kNoForce);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {};
  cardsim::CardConfig config = {};
  std::function<void(SimWorld&)> prepare = {};
};

struct Recorded {
  int status;
  json record;
  std::string out;
  std::string checked;  // the schema check's complaint; empty when the record passed
};

#if !defined(_WIN32)
// From the source folder the build names: __FILE__ may be relative (ccache's base_dir).
std::string SchemaPath() { return std::string(UPDATER_SOURCE_DIR) + "/docs/run-record.schema.json"; }
#endif

// The schema and the files' digests are checked by python3-jsonschema and hashlib.
std::string CheckWithSchema(const std::string& record) {
#if defined(_WIN32)
  (void)record;
  return "";
#else
  const std::string script = std::string(UPDATER_SOURCE_DIR) + "/tests/record/check_record.py";
  const std::string command = "python3 '" + script + "' '" + SchemaPath() + "' '" + record + "' 2>check.err";
  if (std::system(command.c_str()) == 0) return "";
  std::FILE* f = std::fopen("check.err", "rb");
  std::string why = "schema check failed: ";
  char buffer[512];
  for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) why.append(buffer, n);
  if (f) std::fclose(f);
  return why;
#endif
}

Recorded RunRecorded(const RunSetup& s) {
  WorkDir dir;
  dir.Write("Updater.ini", s.ini);
  for (const auto& f : s.files) dir.Write(f.first, f.second);
  CaptureConsole console;
  SimWorld world(s.config);
  if (s.prepare) s.prepare(world);
  MicroBootProgrammed = false;
  Program program;
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& w : s.words) argv.push_back(w.c_str());
  const int status = RunCommandLine(program, static_cast<int>(argv.size()), argv.data());
  ClearInterrupt();
  Recorded r{status, json(), console.out, ""};
  r.record = json::parse(dir.Read("r.json"));
  r.checked = CheckWithSchema(dir.Path() + "/r.json");
  return r;
}

json Component(const json& record, const std::string& name) {
  for (const auto& c : record["components"]) {
    if (c["name"] == name) return c;
  }
  return nullptr;
}

std::vector<std::string> Decisions(const json& record) {
  std::vector<std::string> out;
  for (const auto& c : record["components"])
    out.push_back(c["name"].get<std::string>() + " " + c["decision"].get<std::string>() + " " +
                  c["result"].get<std::string>());
  return out;
}

const std::vector<uint8_t> kBitstream = PatternBytes(3000, 7);
const std::vector<uint8_t> kEdid = PatternBytes(128, 8);

}  // namespace

TEST(RunRecord, AFullUpdate) {
  RunSetup s;
  s.words = {"--report", "r.json"};
  s.ini = Ini("device1=1.10\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n",
              "device1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=1\r\n");
  s.files = {{"f.bin", kBitstream}, {"e.bin", kEdid}};
  const Recorded r = RunRecorded(s);
  EXPECT_EQ("", r.checked);
  EXPECT_EQ(0, r.status) << r.out;
  const json& j = r.record;
  EXPECT_EQ("updater-run-record", j["format"]);
  EXPECT_EQ(2, j["formatVersion"]);
  EXPECT_EQ("1.20", j["updaterVersion"]);
  EXPECT_EQ(VersionText(), j["program"]);
  EXPECT_EQ((std::vector<std::string>{"--report", "r.json"}), j["arguments"].get<std::vector<std::string>>());
  EXPECT_EQ(json({{"given", "COM7"}, {"opened", "COM7"}}), j["port"]);
  EXPECT_EQ(2, j["bridge"]["partNumber"]);
  EXPECT_EQ("CP2102", j["bridge"]["part"]);
  EXPECT_EQ(json({{"found", "firmware"}, {"result", 1}}), j["startup"]);
  EXPECT_EQ(json({{"cardVersion", 3},
                  {"firmwareVersion", "2.10"},
                  {"modelCode", 7},
                  {"modelName", "HDMI TO 3G-SDI rev.3"},
                  {"configuredType", "HDMITO3GSDI"},
                  {"configuredTypeCode", 7}}),
            j["card"]);
  // As text without the card's line end.
  EXPECT_EQ(json({{"micro", "2.05"}, {"device1", "1.10"}, {"device5", "1.10"}, {"fpga", "1.02"}}),
            j["versions"]);
  EXPECT_EQ(json({{"micro", "2.05"}, {"device1", "1.10"}, {"device5", "1.10"}, {"fpga", "1.03"}}),
            j["package"]["targets"]);
  // check_record.py compares the digest with hashlib's.
  EXPECT_EQ(s.ini.size(), j["package"]["updaterIni"]["size"]);
  EXPECT_TRUE(j["package"]["refusals"].empty());
  EXPECT_EQ(nullptr, j["failedStep"]);
  EXPECT_EQ(nullptr, j["failureMessage"]);
  EXPECT_EQ((std::vector<std::string>{"Micro up-to-date not run", "device1 up-to-date not run",
                                      "device5 up-to-date not run", "FPGA write ok", "EDID write ok"}),
            Decisions(j));
  const json fpga = Component(j, "FPGA");
  EXPECT_EQ("f.bin", fpga["file"]);
  // The bitstream and its per-group checksums, and the "#FLASHW" line.
  EXPECT_GT(fpga["bytesSent"].get<uint64_t>(), kBitstream.size());
  EXPECT_LT(fpga["bytesSent"].get<uint64_t>(), kBitstream.size() * 2);
  EXPECT_GT(fpga["durationSeconds"].get<double>(), 0.0);
  EXPECT_GE(Component(j, "EDID")["startSeconds"].get<double>(),
            fpga["startSeconds"].get<double>() + fpga["durationSeconds"].get<double>());
  EXPECT_EQ(0, fpga["retries"]);
  ASSERT_EQ(2u, j["files"].size());
  EXPECT_EQ("f.bin", j["files"][0]["path"]);
  EXPECT_EQ("FPGA", j["files"][0]["use"]);
  EXPECT_EQ(kBitstream.size(), j["files"][0]["size"]);
  EXPECT_EQ("e.bin", j["files"][1]["path"]);
  EXPECT_EQ(nullptr, j["command"]);
  EXPECT_EQ(0, j["exitStatus"]);
  EXPECT_EQ("success", j["outcome"]);
  EXPECT_EQ(nullptr, j["lastFailureMessage"]);
  // Start-up wait, transfers and the closing reset, on the virtual clock.
  EXPECT_GT(j["durationSeconds"].get<double>(), 7.0 + 5.5);
}

TEST(RunRecord, CardsAndCommandsOfEveryOutcome) {
  const struct Case {
    const char* name;
    RunSetup setup;
    int status;
    std::vector<std::string> decisions;
    json command;
    std::string outcome;
    json failure;
    std::string startup;
  } cases[] = {
      {"up to date",
       {{"--report", "r.json"}},
       0,
       {"Micro up-to-date not run", "device1 up-to-date not run", "device5 up-to-date not run",
        "FPGA up-to-date not run", "EDID not-written not run"},
       nullptr,
       "success",
       nullptr,
       "firmware"},
      {"a failed component",
       {{"--report=r.json"},
        Ini("device1=1.10\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n", kNoForce),
        {{"f.bin", kBitstream}},
        [] {
          cardsim::CardConfig c;
          c.fpga.silent = true;
          return c;
        }()},
       1,
       {"Micro up-to-date not run", "device1 up-to-date not run", "device5 up-to-date not run",
        "FPGA write failed", "EDID not-written not run"},
       nullptr,
       "failure",
       "Found f.bin.Request timeout.",
       "firmware"},
      {"a blank card without its Micro file",
       {{"--report", "r.json"},
        Ini(kSame, kNoForce),
        {},
        [] {
          cardsim::CardConfig c;
          c.start = cardsim::MicroStart::Blank;
          return c;
        }()},
       1,
       {},
       nullptr,
       "failure",
       "ERROR: Unable to get the micro firmware from the .ini file.",
       "blank"},
      {"an unknown command",
       {{"--report", "r.json", "FROB", "x"}},
       2,
       {},
       {{"word", "FROB"}, {"argument", "x"}, {"result", "usage"}, {"mismatches", nullptr}},
       "usage",
       "Must be VERIFY, STATUS, CMD, GAMMA.",
       "firmware"},
      {"a refused option",
       {{"--report", "r.json", "--frob", "STATUS"}},
       2,
       {},
       nullptr,
       "usage",
       "Unknown option: --frob",
       ""},
      {"INFO",
       {{"--report", "r.json", "info"}},
       0,
       {},
       {{"word", "INFO"}, {"argument", nullptr}, {"result", "ok"}, {"mismatches", nullptr}},
       "success",
       nullptr,
       "firmware"},
  };
  for (const Case& c : cases) {
    const Recorded r = RunRecorded(c.setup);
    EXPECT_EQ("", r.checked) << c.name;
    EXPECT_EQ(c.status, r.status) << c.name;
    EXPECT_EQ(c.status, r.record["exitStatus"]) << c.name;
    EXPECT_EQ(c.decisions, Decisions(r.record)) << c.name;
    EXPECT_EQ(c.command, r.record["command"]) << c.name;
    EXPECT_EQ(c.outcome, r.record["outcome"]) << c.name;
    EXPECT_EQ(c.failure, r.record["lastFailureMessage"]) << c.name;
    EXPECT_EQ(c.startup.empty() ? json(nullptr) : json(c.startup), r.record["startup"]["found"]) << c.name;
  }
}

TEST(RunRecord, VerifyWithMismatches) {
  const std::vector<uint8_t> image = PatternBytes(1000, 21);
  std::vector<uint8_t> flash = image;
  flash[10] ^= 1;
  flash[517] ^= 0x40;
  RunSetup s;
  s.words = {"--report", "r.json", "VERIFY", "device1"};
  s.files = {{"d1.bin", image}};
  s.prepare = [flash](SimWorld& world) { world.Card().MutableState().vxp.flash1 = flash; };
  const Recorded r = RunRecorded(s);
  EXPECT_EQ("", r.checked);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(json({{"word", "VERIFY"}, {"argument", "device1"}, {"result", "failed"}, {"mismatches", 2}}),
            r.record["command"]);
  ASSERT_EQ(1u, r.record["files"].size());
  EXPECT_EQ("d1.bin", r.record["files"][0]["path"]);
  EXPECT_EQ("VERIFY", r.record["files"][0]["use"]);
  EXPECT_EQ("failure", r.record["outcome"]);
  EXPECT_EQ(json({{"micro", nullptr}, {"device1", nullptr}, {"device5", nullptr}, {"fpga", nullptr}}),
            r.record["versions"]);
  EXPECT_TRUE(r.record["components"].empty());
}

TEST(RunRecord, ABlankCardWrittenFromItsBootRom) {
  const std::vector<uint8_t> image = PatternBytes(1024 + 512, 41);
  RunSetup s;
  s.words = {"--report", "r.json"};
  s.files = {{"m.mot",
              [&] {
                const std::string t = MotText(image);
                return std::vector<uint8_t>(t.begin(), t.end());
              }()},
             {"uGen7144.cde", PatternBytes(4, 11)},
             {"Genm7144.cde", PatternBytes(300, 12)},
             {"Genw7144.cde", PatternBytes(200, 13)}};
  s.config.start = cardsim::MicroStart::Blank;
  // A package of the Micro alone: a blank card gets every file the package names.
  s.ini = Replaced(s.ini, "device1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\n", "");
  s.ini = Replaced(s.ini, "EDID=e.bin\r\n", "");
  const Recorded r = RunRecorded(s);
  EXPECT_EQ("", r.checked);
  EXPECT_EQ(json({{"found", "blank"}, {"result", 2}}), r.record["startup"]);
  const json micro = Component(r.record, "Micro");
  EXPECT_EQ("boot-rom", micro["decision"]);
  EXPECT_EQ("ok", micro["result"]);
  EXPECT_EQ("m.mot", micro["file"]);
  EXPECT_GT(micro["bytesSent"].get<uint64_t>(), image.size());
  EXPECT_EQ(1u, r.record["files"].size());
  EXPECT_EQ("Micro", r.record["files"][0]["use"]);
}

TEST(RunRecord, AnInterruptedRunIsRecordedFromItsHook) {
  RunSetup s;
  s.words = {"--report", "r.json"};
  s.ini = Ini("device1=1.10\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n", kNoForce);
  s.files = {{"f.bin", kBitstream}};
  s.prepare = [](SimWorld& world) {
    world.AfterHostWrite([](uint64_t bytes) {
      if (bytes > 1500) RequestInterrupt();
    });
  };
  const Recorded r = RunRecorded(s);
  EXPECT_EQ("", r.checked);
  EXPECT_EQ(kExitInterrupted, r.status);
  EXPECT_EQ("interrupted", r.record["outcome"]);
  EXPECT_EQ(kExitInterrupted, r.record["exitStatus"]);
  EXPECT_EQ("failed", Component(r.record, "FPGA")["result"]);
  EXPECT_EQ("Interrupted: the card may hold an incomplete image; run the update again.",
            r.record["lastFailureMessage"]);
}

TEST(RunRecord, TheRecordReplacesAnOldOneWholeAndLeavesNoTemporaryFile) {
  WorkDir dir;
  dir.Write("Updater.ini", Ini(kSame, kNoForce));
  dir.Write("r.json", std::string(100000, 'x'));
  CaptureConsole console;
  SimWorld world;
  Program program;
  const char* argv[] = {"Updater.exe", "--report", "r.json", "INFO"};
  EXPECT_EQ(0, RunCommandLine(program, 4, argv));
  const json record = json::parse(dir.Read("r.json"));
  EXPECT_EQ("success", record["outcome"]);
  EXPECT_FALSE(FileExists("r.json.tmp"));
}

// A record that could not be written is found out before the card is touched, and
// nothing of the user's is created, emptied or removed on the way.
TEST(RunRecord, APathThatCannotBeWrittenIsRefusedBeforeThePortOpens) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
    {"no such folder", "no/such/dir/r.json"},
    {"a folder", "records"},
    {"a folder, with a slash", "records/"},
#if !defined(_WIN32)
    // Not writable even for root.
    {"a folder that cannot be written", "/sys/r.json"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    dir.Write("Updater.ini", Ini(kSame, kNoForce));
    dir.Write("records/keep", std::string("k"));
    dir.Write("records.tmp", std::string("the user's own"));
    CaptureConsole console;
    SimWorld world;
    Program program;
    const char* argv[] = {"Updater.exe", "--report", c.path.c_str(), "STATUS"};
    EXPECT_EQ(2, RunCommandLine(program, 4, argv));
    EXPECT_EQ(0u, console.err.find("Bad option: --report: " + c.path + " cannot be written\n"))
        << console.err;
    EXPECT_EQ(0u, world.OpenCount());
    EXPECT_EQ("the user's own", dir.Read("records.tmp"));
    EXPECT_EQ("k", dir.Read("records/keep"));
  }
}

// The record goes through a temporary of its own: a file the user named FILE.tmp is
// neither emptied at the start nor removed at the end.
TEST(RunRecord, TheUsersFileBesideTheRecordIsLeftAlone) {
  WorkDir dir;
  dir.Write("Updater.ini", Ini(kSame, kNoForce));
  dir.Write("r.json.tmp", std::string("the user's own"));
  CaptureConsole console;
  SimWorld world;
  Program program;
  const char* argv[] = {"Updater.exe", "--report", "r.json", "INFO"};
  EXPECT_EQ(0, RunCommandLine(program, 4, argv));
  EXPECT_EQ("success", json::parse(dir.Read("r.json"))["outcome"]);
  EXPECT_EQ("the user's own", dir.Read("r.json.tmp"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Updater.ini", "r.json", "r.json.tmp"}), names);
}

// A record lost at the end turns a pass into a failure, said on standard error.
TEST(RunRecord, ARecordThatCannotBeWrittenAtTheEndFailsTheRun) {
  WorkDir dir;
  dir.Write("Updater.ini", Ini(kSame, kNoForce));
  CaptureConsole console;
  SimWorld world;
  // Once the run is under way, a folder takes the record's place.
  world.AfterHostWrite([&](uint64_t) {
    std::error_code error;
    std::filesystem::create_directories(dir.Path() + "/r.json/in-the-way", error);
  });
  Program program;
  const char* argv[] = {"Updater.exe", "--report", "r.json", "INFO"};
  EXPECT_EQ(1, RunCommandLine(program, 4, argv));
  const std::string lost = "\nThe run record r.json could not be written.\n";
  ASSERT_GE(console.err.size(), lost.size());
  EXPECT_EQ(lost, console.err.substr(console.err.size() - lost.size()));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Updater.ini", "r.json"}), names);
}

TEST(RunRecord, DigestsAreSha256) {
  WorkDir dir;
  dir.Write("abc", std::string("abc"));
  dir.Write("empty", std::string());
  uint64_t size = 9;
  std::string sha;
  ASSERT_TRUE(FileDigest("abc", &size, &sha));
  EXPECT_EQ(3u, size);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", sha);
  ASSERT_TRUE(FileDigest("empty", &size, &sha));
  EXPECT_EQ(0u, size);
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", sha);
  EXPECT_FALSE(FileDigest("missing", &size, &sha));
}

TEST(RunRecord, FailureMessagesAreTold) {
  for (const char* line : {"Error : The Micro does not respond.", "Cannot open the COM9",
                           "Job at 100% ----- Mismatch Total 3 \t\t\t\t", "The com port must be COMXX",
                           "The Device1 update file cannot be retrieved or opened."}) {
    EXPECT_TRUE(IsFailureMessage(line)) << line;
  }
  for (const char* line : {"Success", "Job at 100% ----- Mismatch Total 0 \t\t\t\t", "Found f.bin.",
                           "The device 1 is up to date.", "Usb device : CP2102."}) {
    EXPECT_FALSE(IsFailureMessage(line)) << line;
  }
}

// Each component with its own result and the line that decided it, the run with one
// verdict and the step that failed, the --verify read-back per image.
TEST(RunRecord, EachComponentAndTheRunHaveTheirOwnVerdict) {
  const pkg::Package p;
  auto setup = [&](std::vector<std::string> words) {
    RunSetup s;
    s.words = std::move(words);
    s.ini = pkg::IniText();
    s.files = p.Files();
    return s;
  };
  struct Expected {
    std::string name, result;
    json message, readBack;
  };
  struct Case {
    const char* name;
    RunSetup setup;
    int status;
    std::vector<Expected> components;
    json failedStep, failureMessage;
  };
  const json equal = {{"read", true}, {"equal", true}, {"differingWords", 0}};
  std::vector<Case> cases;
  {
    Case c{"--verify, a weak cell in device1",  setup({"--report", "r.json", "--verify"}), 1, {}, "device1",
           "Job at 100% ----- Mismatch Total 1"};
    c.setup.config.vxp.corruptStoreAt = 1010;
    c.components = {{"Micro", "ok", nullptr, nullptr},
                    {"device1",
                     "failed",
                     "Job at 100% ----- Mismatch Total 1",
                     {{"read", true}, {"equal", false}, {"differingWords", 1}}},
                    {"device5", "ok", nullptr, equal},
                    {"FPGA", "ok", nullptr, nullptr},
                    {"EDID", "ok", nullptr, nullptr}};
    cases.push_back(c);
  }
  {
    Case c{"--verify, a good card", setup({"--report", "r.json", "--verify"}), 0, {}, nullptr, nullptr};
    c.components = {{"Micro", "ok", nullptr, nullptr},
                    {"device1", "ok", nullptr, equal},
                    {"device5", "ok", nullptr, equal},
                    {"FPGA", "ok", nullptr, nullptr},
                    {"EDID", "ok", nullptr, nullptr}};
    cases.push_back(c);
  }
  {
    Case c{"an FPGA that stops answering", setup({"--report", "r.json"}), 1, {}, "FPGA", nullptr};
    c.setup.config.fpga.silent = true;
    c.components = {{"Micro", "ok", nullptr, nullptr},
                    {"device1", "ok", nullptr, nullptr},
                    {"device5", "ok", nullptr, nullptr},
                    {"FPGA", "failed", "Request timeout.", nullptr},
                    {"EDID", "ok", nullptr, nullptr}};
    c.failureMessage = "Request timeout.";
    cases.push_back(c);
  }
  {
    Case c{"a refused bitstream",         setup({"--report", "r.json"}), 1, {}, "package",
           "The selected file size is 0."};
    for (auto& f : c.setup.files) {
      if (f.first == "f.bin") f.second.clear();
    }
    for (const char* name : {"Micro", "device1", "device5"})
      c.components.push_back({name, "refused", "The selected file size is 0.", nullptr});
    c.components.push_back({"FPGA", "refused", "The selected file size is 0.", nullptr});
    c.components.push_back({"EDID", "refused", "The selected file size is 0.", nullptr});
    cases.push_back(c);
  }
  {
    // The card's device5 text cannot be read: its file is written, and the run passes.
    Case c{"an unreadable card version", setup({"--report", "r.json"}), 0, {}, nullptr, nullptr};
    c.setup.config.firmware.device5Version = "x";
    c.components = {{"Micro", "ok", nullptr, nullptr},
                    {"device1", "ok", nullptr, nullptr},
                    {"device5", "ok", nullptr, nullptr},
                    {"FPGA", "ok", nullptr, nullptr},
                    {"EDID", "ok", nullptr, nullptr}};
    cases.push_back(c);
  }
  {
    // A blank card: the Micro is written from the boot ROM before device1 turns out due
    // with no file; the record says what the card now holds.
    const std::string missing = "The Device1 update file cannot be retrieved or opened.";
    Case c{"a blank card, then a refusal", setup({"--report", "r.json"}), 1, {}, "package", missing};
    c.setup.config.start = cardsim::MicroStart::Blank;
    c.setup.ini = Replaced(c.setup.ini, "device1=d1.bin\r\n", "");
    c.components = {{"Micro", "ok", nullptr, nullptr},
                    {"device1", "refused", missing, nullptr},
                    {"device5", "refused", missing, nullptr},
                    {"FPGA", "refused", missing, nullptr},
                    {"EDID", "refused", missing, nullptr}};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Recorded r = RunRecorded(c.setup);
    if (c.setup.config.start == cardsim::MicroStart::Blank) {
      EXPECT_EQ("boot-rom", Component(r.record, "Micro")["decision"]);
      EXPECT_EQ(r.record["package"]["refusals"].back(), "Only the Micro was written to the card.");
      EXPECT_NE(std::string::npos, r.out.find("\nOnly the Micro was written to the card."));
    }
    EXPECT_EQ("", r.checked);
    EXPECT_EQ(c.status, r.status) << r.out;
    std::vector<std::string> names;
    for (const auto& e : c.components) {
      const json got = Component(r.record, e.name);
      ASSERT_FALSE(got.is_null()) << e.name;
      EXPECT_EQ(e.result, got["result"]) << e.name;
      EXPECT_EQ(e.message, got["message"]) << e.name;
      EXPECT_EQ(e.readBack, got["readBack"]) << e.name;
    }
    EXPECT_EQ(c.failedStep, r.record["failedStep"]);
    EXPECT_EQ(c.failureMessage, r.record["failureMessage"]);
    if (c.status == 0) {
      EXPECT_EQ(nullptr, r.record["lastFailureMessage"]);
    }
    for (const auto& v : r.record["versions"].items()) {
      if (v.value().is_string()) {
        EXPECT_EQ(std::string::npos, v.value().get<std::string>().find('\r'));
      }
    }
  }
}
