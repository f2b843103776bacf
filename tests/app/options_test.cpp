/*
 * Checks the layer that takes options off the front of the command line before the rest reaches
 * the program. RunOnCard runs the same words through that layer or straight into the entry, each
 * time on a new simulated card, and the tests compare the two outcomes. Other tests call the
 * parser alone and look at the values it read and the words it left. Parsing stops at the first
 * word that is not an option, or at "--", and what follows is passed on untouched. Refused
 * options, help and version have to end the run before the port is opened.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/entry.h"
#include "app/options.h"
#include "app/program.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace {

// The configured versions equal those of the simulated card and nothing is forced, so a run
// without a command word has nothing to write and needs no firmware files.
const char kIni[] =
    "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
    "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
    "[Device Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\n"
    "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";

// opens tells a run that ended before touching the port (0) from one that went on to the card (1).
struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> commands;  // the "#" lines the card received
  uint32_t opens;
};

// The pointers lead into the strings of words, so that vector must stay alive and unchanged while
// the result is in use.
std::vector<const char*> Argv(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return argv;
}

// One run on a fresh in-process card, through the options or straight into the entry.
Outcome RunOnCard(const std::vector<std::string>& words, bool withOptions) {
  WorkDir dir;
  dir.Write("Updater.ini", kIni);
  CaptureConsole console;
  SimWorld world;
  // A global flag that an earlier run may have set; without this the two compared runs could start
  // differently.
  MicroBootProgrammed = false;
  Program program;
  const std::vector<const char*> argv = Argv(words);
  const int argc = static_cast<int>(argv.size());
  // The entry takes the words as they are, which makes it the yardstick for the run through the
  // options.
  const int status =
      withOptions ? RunCommandLine(program, argc, argv.data()) : RunEntry(program, argc, argv.data());
  return {status, console.out, console.err, world.Card().State().firmware.commands, world.OpenCount()};
}

// What has to follow the line naming a refused option, to the last character.
const std::string kRefusalTail = std::string(UsageMessage()) + kOptionsHint;

// Through the command line standard error gains the closing verdict at its end, and only that.
void ExpectVerdictAdded(const std::string& plain, const std::string& parsed, const std::string& name) {
  ASSERT_GE(parsed.size(), plain.size()) << name;
  EXPECT_EQ(plain, parsed.substr(0, plain.size())) << name;
  // The search starts where the plain text ends and must succeed right there: after 40 plain
  // characters the verdict begins at offset 40. With an empty plain text it begins at 0.
  EXPECT_EQ(plain.size(), parsed.find("Outcome: ", plain.size())) << name << parsed;
}

}  // namespace

// Words that are not options before the command word reach the dispatch as typed:
// the same text, card traffic and exit status as a run without the option layer.
TEST(Options, EveryExistingCommandLineIsUnchanged) {
  // Some lines hold option-like words after the command word ("status --port", "FOO --help"),
  // where they are no longer options. "-port" has a single dash and counts as an ordinary word
  // from the start.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"STATUS"},
      {"status", "--port"},
      {"verify", "device5"},
      {"VERIFY", "FPGA"},
      {"VERIFY", "MICRO"},
      {"VERIFY", "EDID"},
      {"VERIFY", "bogus"},
      {"VERIFY"},
      {"GAMMA"},
      {"REMOTE"},
      {"REMOTE", "missing.txt"},
      {"GAMMA", "missing.csv"},
      {"-port", "COM7"},
      {"FOO", "--help"},
  };
  for (const auto& words : lines) {
    std::string name;
    for (const auto& w : words) name += w + " ";
    // Each run has its own card and folder, so the first cannot influence the second.
    const Outcome plain = RunOnCard(words, false);
    const Outcome parsed = RunOnCard(words, true);
    EXPECT_EQ(plain.status, parsed.status) << name;
    EXPECT_EQ(plain.out, parsed.out) << name;
    ExpectVerdictAdded(plain.err, parsed.err, name);
    EXPECT_EQ(plain.commands, parsed.commands) << name;
    // One open, no more: the option layer must not open the port for itself before the program
    // does.
    EXPECT_EQ(1u, parsed.opens) << name;
    EXPECT_NE(std::string::npos, parsed.out.find("\nSuccessfully open the com port COM7")) << name;
  }
}

// A refused option names itself on standard error with the usage message; the
// card is never touched.
TEST(Options, RefusedOptionsExitTwoBeforeThePortIsOpened) {
  // The cases cover names in the wrong case, missing and empty values, another option standing
  // where a value belongs, malformed ports, repeated options and values given to plain switches. A
  // command word after the bad option, as in "--frob=1 STATUS", must not run either.
  const struct {
    std::vector<std::string> words;
    // The whole line has to match, hence the ".*" around the fixed parts. For "--frob=1" the
    // pattern ends after the name, so the value must not be repeated in the message.
    std::string firstLine;  // a regular expression for the naming line
  } cases[] = {
      {{"--frob"}, "Unknown option: --frob"},
      {{"--frob=1", "STATUS"}, "Unknown option: --frob"},
      {{"--HELP"}, "Unknown option: --HELP"},
      {{"--PORT", "COM7"}, "Unknown option: --PORT"},
      {{"--port"}, "Bad option: .*--port.*"},
      {{"--port", "--version"}, "Bad option: .*--port.*"},
      {{"--port=LPT1"}, "Bad option: .*--port.*a port is COMn.*"},
      {{"--port", "COM"}, "Bad option: .*--port.*a port is COMn.*"},
      {{"--port", "COM0"}, "Bad option: .*--port.*a port is COMn.*"},
      {{"--port", "COM7x"}, "Bad option: .*--port.*a port is COMn.*"},
      {{"--port", "serial:"}, "Bad option: .*--port.*a port is COMn.*"},
      {{"--port", "usb-path:"}, "Bad option: .*--port.*usb-path:LOCATION.*"},
      {{"--port", "COM7", "--port", "COM8"}, "Bad option: .*--port.*"},
      {{"--list-ports=maybe"}, "Bad option: .*--list-ports.*"},
      {{"--help=maybe"}, "Bad option: .*--help.*"},
      {{"--report"}, "Bad option: .*--report.*"},
      {{"--report="}, "Bad option: .*--report.*FILE missing"},
      {{"--report", ""}, "Bad option: .*--report.*a file name is needed.*"},
      {{"--report", "a.json", "--report", "b.json"}, "Bad option: .*--report.*"},
      {{"--log"}, "Bad option: .*--log.*"},
      {{"--log", "", "INFO"}, "Bad option: .*--log.*a file name is needed.*"},
      {{"--REPORT", "r.json"}, "Unknown option: --REPORT"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOnCard(c.words, true);
    EXPECT_EQ(2, o.status) << c.firstLine;
    EXPECT_EQ("", o.out) << c.firstLine;
    // Splits the text at the first line end: the part before it goes against the pattern, the rest
    // must equal the usage text exactly.
    const size_t eol = o.err.find('\n');
    ASSERT_NE(std::string::npos, eol) << c.firstLine;
    EXPECT_TRUE(std::regex_match(o.err.substr(0, eol), std::regex(c.firstLine))) << o.err;
    EXPECT_EQ(kRefusalTail, o.err.substr(eol + 1)) << c.firstLine;
    EXPECT_EQ(0u, o.opens) << c.firstLine;
  }
}

TEST(Options, VersionAndHelpExitZeroWithoutACard) {
  // STATUS follows the option but must not run: the version line is the entire output and the port
  // stays closed.
  const Outcome version = RunOnCard({"--version", "STATUS"}, true);
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(VersionText() + "\n", version.out);
#if defined(_WIN32)
  // The date changes with each build, so the form of the text is checked and not its value. The
  // program name starts with a capital on Windows and with a small letter on Linux.
  const std::regex shape("Updater 1\\.20 \\(Windows x86_64, built 20[0-9]{2}-[01][0-9]-[0-3][0-9]\\)");
#else
  const std::regex shape("updater 1\\.20 \\(Linux x86_64, built 20[0-9]{2}-[01][0-9]-[0-3][0-9]\\)");
#endif
  EXPECT_TRUE(std::regex_match(VersionText(), shape)) << VersionText();
  EXPECT_EQ(0u, version.opens);

  const Outcome help = RunOnCard({"--help"}, true);
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.err);
  EXPECT_EQ(0u, help.opens);
  // Looks for each item somewhere in the help, leaving wording and layout free to change.
  for (const char* needle :
       {"--help", "--version", "--port NAME", "serial:SN", "--list-ports", "--log FILE", "--report FILE",
        "VERIFY DEVICE1|DEVICE5", "STATUS", "GAMMA FILE.csv", "REMOTE FILE.txt", "INFO", "PLAN"}) {
    EXPECT_NE(std::string::npos, help.out.find(needle)) << needle << "\n" << help.out;
  }
}

TEST(Options, ValuesAreReadAndTheRestIsLeftAsTyped) {
  CaptureConsole console;
  // The first --port comes before VERIFY and is taken with its value, its small letters kept. The
  // second comes after it and stays among the words, so the port remains "com3" and no repeat is
  // reported.
  const std::vector<const char*> argv = {"Updater.exe", "--port=com3", "VERIFY", "--port", "x"};
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_FALSE(line.done);
  EXPECT_EQ("com3", line.options.port);
  const std::vector<std::string> rest(line.words.begin(), line.words.end());
  EXPECT_EQ((std::vector<std::string>{"Updater.exe", "VERIFY", "--port", "x"}), rest);

  const std::vector<const char*> spaced = {"u", "--port", "serial:0001", "--list-ports", "STATUS"};
  const CommandLine second = ParseCommandLine(static_cast<int>(spaced.size()), spaced.data());
  EXPECT_FALSE(second.done);
  EXPECT_EQ("serial:0001", second.options.port);
  EXPECT_TRUE(second.options.listPorts);
  // Of the five words, --port, its value and --list-ports are used up, leaving the program name
  // and STATUS.
  EXPECT_EQ(2u, second.words.size());

  // A value may follow as the next word or after "="; both forms are mixed here, and the command
  // word must survive either.
  const std::vector<const char*> files = {"u", "--report", "r.json", "--log=r.log", "INFO"};
  const CommandLine third = ParseCommandLine(static_cast<int>(files.size()), files.data());
  EXPECT_FALSE(third.done);
  EXPECT_EQ("r.json", third.options.report);
  EXPECT_EQ("r.log", third.options.log);
  EXPECT_EQ((std::vector<std::string>{"u", "INFO"}),
            std::vector<std::string>(third.words.begin(), third.words.end()));
  // Parsing valid options prints nothing on either stream.
  EXPECT_EQ("", console.out + console.err);
}

TEST(Options, TheWordsAfterTheOptionsAreLeftAsTyped) {
  CaptureConsole console;
  // An unknown option is refused in front of the command word, but here --frob stands behind
  // VERIFY and is kept as an ordinary word.
  const std::vector<const char*> argv = {"Updater.exe", "--help", "VERIFY", "--frob", "x"};
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  const std::vector<std::string> rest(line.words.begin(), line.words.end());
  EXPECT_EQ((std::vector<std::string>{"Updater.exe", "VERIFY", "--frob", "x"}), rest);
}

// "--" ends the options; every word after it, "--" and option words too, is the
// command line as typed.
TEST(Options, DoubleDashEndsTheOptions) {
  // The first "--" is removed and a second one is kept as a word: "-- --" leaves one "--". In the
  // fourth case the port stays COM3, because the later "--port COM4" is no longer read as an
  // option.
  const struct {
    std::vector<std::string> words;
    std::string port;
    std::vector<std::string> rest;
  } cases[] = {
      {{"--"}, "", {}},
      {{"--", "VERIFY", "DEVICE1"}, "", {"VERIFY", "DEVICE1"}},
      {{"--port", "COM3", "--", "STATUS"}, "COM3", {"STATUS"}},
      {{"--port=COM3", "--", "--port", "COM4"}, "COM3", {"--port", "COM4"}},
      {{"--", "--"}, "", {"--"}},
      {{"--", "--help"}, "", {"--help"}},
      {{"--", "--frob"}, "", {"--frob"}},
  };
  for (const auto& c : cases) {
    CaptureConsole console;
    const std::vector<const char*> argv = Argv(c.words);
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Skips the program name that Argv puts in front, so that rest can be compared with the words
    // of the case.
    std::vector<std::string> rest(line.words.begin() + 1, line.words.end());
    EXPECT_FALSE(line.done) << c.words.size();
    EXPECT_EQ(c.port, line.options.port);
    EXPECT_EQ(c.rest, rest);
    EXPECT_EQ("", console.out + console.err);
  }
  // Through the whole program: the same text, traffic and status as the words alone.
  const std::vector<std::vector<std::string>> lines = {{}, {"VERIFY", "FPGA"}, {"FOO"}};
  for (const auto& words : lines) {
    std::vector<std::string> dashed = {"--"};
    // Puts the marker in front of the same words. Since it is dropped again, the run has to match
    // the one that never saw it, with the closing verdict as the one addition.
    dashed.insert(dashed.end(), words.begin(), words.end());
    const Outcome plain = RunOnCard(words, false);
    const Outcome parsed = RunOnCard(dashed, true);
    EXPECT_EQ(plain.status, parsed.status);
    EXPECT_EQ(plain.out, parsed.out);
    ExpectVerdictAdded(plain.err, parsed.err, words.empty() ? "" : words[0]);
    EXPECT_EQ(plain.commands, parsed.commands);
  }
}
