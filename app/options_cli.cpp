// The option words, read with CLI11. Only this file includes it: the header
// alone takes many seconds to compile.
#include <CLI/CLI.hpp>

#include <cctype>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/options.h"
#include "app/program.h"
#include "core/console.h"

namespace {

bool IsOptionWord(const char* word) { return word[0] == '-' && word[1] == '-'; }

// A port is COMn, a device path (Linux), serial:SN or usb-path:LOCATION; anything else
// is a typing error.
std::string CheckPort(const std::string& value) {
  std::string upper = value;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 && upper[3] != '0' &&
      upper.find_first_not_of("0123456789", 3) == std::string::npos) {
    return "";
  }
  if (value.compare(0, 7, "serial:") == 0 && value.size() > 7) return "";
  if (value.compare(0, 9, "usb-path:") == 0 && value.size() > 9) return "";
#if !defined(_WIN32)
  if (!value.empty() && value[0] == '/') return "";
  return "a port is COMn, a device path, serial:SN or usb-path:LOCATION";
#else
  return "a port is COMn, serial:SN or usb-path:LOCATION";
#endif
}

std::string NotEmpty(const std::string& value) { return value.empty() ? "a file name is needed" : ""; }
std::string NotEmptyFolder(const std::string& value) { return value.empty() ? "a folder is needed" : ""; }

void Refuse(CommandLine& line, const std::string& why) {
  ConsoleErrorf("%s\n%s%s", why.c_str(), UsageMessage(), kOptionsHint);
  line.done = true;
  line.status = kExitUsage;
  line.refusal = why;
}

struct Flags {
  bool help = false;
  bool version = false;
};

// Each option stores into an Options field or a Flags field: nothing else reads CLI11.
void Define(CLI::App& app, Options& o, Flags& f) {
  app.set_help_flag();
  app.add_flag("--help", f.help, "Show the options and the commands, then exit");
  app.add_flag("--version", f.version,
               "Show the program's name, version, platform and build date, then exit");
  app.add_option("--port", o.port,
                 "The port to use instead of Updater.ini's: COMn"
#if !defined(_WIN32)
                 ", a device path (/dev/ttyUSB0, /dev/serial/by-id/...)"
#endif
                 ", serial:SN (the CP210x with that USB serial number) or usb-path:LOCATION (the one plugged"
                 " there, as --list-ports shows it)")
      ->type_name("NAME")
      ->check(CLI::Validator(CheckPort, ""));
  app.add_option("--report", o.report,
                 "Write a JSON record of the run to FILE when it ends, whatever the outcome")
      ->type_name("FILE")
      ->check(CLI::Validator(NotEmpty, ""));
  app.add_option("--log", o.log,
                 "Also write the console output to FILE, each line stamped with the seconds since the start")
      ->type_name("FILE")
      ->check(CLI::Validator(NotEmpty, ""));
  app.add_option("--journal", o.journal,
                 "Keep the journal of transfers in flight (one file per card) in DIR instead of the "
                 "working directory")
      ->type_name("DIR")
      ->check(CLI::Validator(NotEmptyFolder, ""));
  app.add_flag("--list-ports", o.listPorts,
               "List the serial ports with a CP210x behind them (name, VID:PID, serial number, product, USB "
               "location), "
               "and the simulated cards of the working directory, then exit");
  app.add_flag("--check-package", o.checkPackage,
               "Check Updater.ini and every file an update would write, without a port or a card, "
               "then exit: 0 when nothing is wrong, 1 otherwise");
  app.add_flag("--no-wait", o.noWait,
               "Never wait for a key: the prompts and STATUS end as at the end of input");
  app.add_flag("--quiet", o.quiet, "Leave out the closing verdict on standard error");
  app.add_option("--lot", o.lot, "The production lot, kept in the run record")->type_name("TEXT");
  app.add_option("--operator", o.operatorName, "The operator, kept in the run record")->type_name("NAME");
  app.add_option("--station", o.station, "The station that ran the update, kept in the run record")
      ->type_name("NAME");
  app.add_option("--slot", o.slot, "The fixture slot the card is in, kept in the run record")
      ->type_name("NAME");
  app.add_flag("--verify", o.verify,
               "After the update, read back each VXP image written and fail the run on any mismatch");
}

// The command words follow the options, which CLI11's own usage line cannot tell.
class HelpFormat : public CLI::Formatter {
public:
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " [OPTION]... [COMMAND [ARGUMENT]]\n";
  }
};

const char kCommands[] =
    "Commands (after the options; none runs the update check):\n"
    "  VERIFY DEVICE1|DEVICE5   compare a VXP's flash with its configured file\n"
    "  STATUS                   show the VXP status report\n"
    "  GAMMA FILE.csv           load a gamma table\n"
    "  REMOTE FILE.txt          play a script of card commands\n"
    "  INFO                     show the card's versions; nothing is written\n"
    "  PLAN                     show what the update check would write; nothing is written\n";

std::string Help(CLI::App& app) { return app.help() + kCommands; }

// A refused command line still has its record, when a --report can be told among its words.
std::string ReportOfRefused(int argc, const char* const* argv) {
  CLI::App app;
  app.allow_extras();
  std::string report;
  app.add_option("--report", report);
  std::vector<std::string> words;
  for (int i = argc - 1; i >= 1; --i) words.push_back(argv[i]);
  try {
    app.parse(words);
  } catch (const CLI::ParseError&) {
    return "";
  }
  return report;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  line.words.push_back(argc > 0 ? argv[0] : "updater");
  CLI::App app("Checks and updates the firmware of the converter card.", ProgramName());
  Flags flags;
  Define(app, line.options, flags);
  app.formatter(std::make_shared<HelpFormat>());

  std::vector<std::string> optionWords;
  int i = 1;
  for (; i < argc && IsOptionWord(argv[i]); ++i) {
    const std::string word = argv[i];
    // As POSIX utilities take it: "--" ends the options, the words after it are as typed.
    if (word == "--") {
      ++i;
      break;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = app.get_option_no_throw(name);
    if (!option) {
      Refuse(line, "Unknown option: " + name);
      line.options.report = ReportOfRefused(argc, argv);
      return line;
    }
    optionWords.push_back(word);
    // A value follows as the next word unless given with "=".
    if (equals == std::string::npos && option->get_expected_max() > 0 && i + 1 < argc &&
        !IsOptionWord(argv[i + 1])) {
      optionWords.push_back(argv[++i]);
    }
  }
  for (; i < argc; ++i) line.words.push_back(argv[i]);

  try {
    std::vector<std::string> reversed(optionWords.rbegin(), optionWords.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::string why = e.what();
    Refuse(line, "Bad option: " + why);
    line.options = Options();
    line.options.report = ReportOfRefused(argc, argv);
    return line;
  }
  line.options.verdict = !line.options.quiet;
  if (line.options.checkPackage && line.words.size() > 1) {
    Refuse(line, std::string("--check-package takes no command: ") + line.words[1]);
    return line;
  }
  if (flags.help) {
    ConsoleWrite(Help(app).c_str());
    line.done = true;
    return line;
  }
  if (flags.version) {
    ConsolePrintf("%s\n", VersionText().c_str());
    line.done = true;
  }
  return line;
}
