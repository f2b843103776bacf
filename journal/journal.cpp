#include "journal/journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/calendar.h"
#include "link/port_discovery.h"
#include "record/run_record.h"

namespace {

constexpr char kHeader[] = "updater journal 1";
const char* const kComponents[] = {"Micro", "device1", "device5", "FPGA", "EDID", "gamma"};

// Letters, digits, '.' and '-' stand for themselves; any other byte is %XX, so two keys
// never share a name and every name is one the file systems take.
std::string NamePart(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out.empty() ? "-" : out;
}

// A value is the rest of its line: no line break may end it early.
std::string LineValue(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = '?';
  }
  return out;
}

bool KnownComponent(const std::string& name) {
  for (const char* c : kComponents) {
    if (name == c) return true;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

bool operator==(const CardKey& a, const CardKey& b) {
  return a.host == b.host && a.serial == b.serial && a.location == b.location;
}

CardKey CardOfPort(const std::string& portName) {
  CardKey key;
  key.host = HostName();
  if (key.host.empty()) key.host = "-";
  key.serial = "-";
  key.location = portName;
  for (const PortListing& p : ListBridgePorts()) {
    if (p.name != portName) continue;
    if (!p.serial.empty()) key.serial = p.serial;
    if (!p.location.empty() && p.location != "-") key.location = p.location;
  }
  return key;
}

std::string JournalPath(const std::string& folder, const CardKey& card) {
  std::string path = folder.empty() ? "." : folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + "updater-journal_" + NamePart(card.host) + "_" + NamePart(card.serial) + "_" +
         NamePart(card.location) + ".txt";
}

std::string JournalText(const Journal& journal) {
  std::string text = std::string(kHeader) + "\n";
  text += "host " + LineValue(journal.card.host) + "\n";
  text += "serial " + LineValue(journal.card.serial) + "\n";
  text += "location " + LineValue(journal.card.location) + "\n";
  for (const JournalEntry& e : journal.entries) {
    text += "component " + LineValue(e.component) + "\n";
    text += "file " + LineValue(e.file) + "\n";
    text += "sha256 " + LineValue(e.sha256) + "\n";
    text += "begun " + LineValue(e.begun) + "\n";
    if (!e.ended.empty()) {
      text += "ended " + LineValue(e.ended) + "\n";
      text += "outcome " + LineValue(e.outcome) + "\n";
    }
  }
  return text;
}

bool ParseJournal(const std::string& text, Journal& journal, std::string& why) {
  journal = Journal();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    why = "it does not begin with \"" + std::string(kHeader) + "\"";
    return false;
  }
  bool host = false, serial = false, location = false;
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    JournalEntry* last = journal.entries.empty() ? nullptr : &journal.entries.back();
    if (key == "host" && !host) {
      journal.card.host = value;
      host = true;
    } else if (key == "serial" && !serial) {
      journal.card.serial = value;
      serial = true;
    } else if (key == "location" && !location) {
      journal.card.location = value;
      location = true;
    } else if (key == "component" && KnownComponent(value)) {
      journal.entries.push_back(JournalEntry());
      journal.entries.back().component = value;
    } else if (last && key == "file") {
      last->file = value;
    } else if (last && key == "sha256") {
      last->sha256 = value;
    } else if (last && key == "begun") {
      last->begun = value;
    } else if (last && key == "ended") {
      last->ended = value;
    } else if (last && key == "outcome") {
      last->outcome = value;
    } else {
      why = "line " + std::to_string(number) + " is not understood";
      return false;
    }
  }
  if (!host || !serial || !location) {
    why = "it does not name its card";
    return false;
  }
  for (const JournalEntry& e : journal.entries) {
    if (e.begun.empty()) {
      why = "an entry of " + e.component + " has no time";
      return false;
    }
  }
  return true;
}

JournalRead ReadJournal(const std::string& path, const CardKey& card, Journal& journal, std::string& why) {
  journal = Journal();
  journal.card = card;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (errno == ENOENT) return JournalRead::Missing;
    why = ErrnoText();
    return JournalRead::Unreadable;
  }
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  Journal read;
  if (failed) {
    why = "it cannot be read";
  } else if (ParseJournal(text, read, why)) {
    if (read.card == card) {
      journal = read;
      return JournalRead::Read;
    }
    why = "it names another card";
  }
  return JournalRead::Unreadable;
}

bool WriteJournal(const std::string& path, const Journal& journal, std::string& why) {
  if (journal.entries.empty()) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      why = ErrnoText();
      return false;
    }
    SyncFolder(FolderOf(path));
    return true;
  }
  // Stations that share the folder, and runs of one station, each have a name of their own.
  static unsigned long counter = 0;
  const std::string temporary = path + ".tmp-" + NamePart(journal.card.host) + "-" +
                                std::to_string(JournalProcessId()) + "-" + std::to_string(++counter);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    why = ErrnoText();
    return false;
  }
  const std::string text = JournalText(journal);
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fflush(file) == 0 && ok;
  if (ok) SyncFile(file);
  if (!ok) why = ErrnoText();
  ok = std::fclose(file) == 0 && ok;
  if (ok && !MoveIntoPlace(temporary, path)) {
    why = "the temporary file could not take its place";
    ok = false;
  }
  if (!ok) {
    if (why.empty()) why = "it could not be written whole";
    std::remove(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

std::string JournalTimeNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return UtcText(now, "%Y-%m-%dT%H:%M:%SZ");
}
