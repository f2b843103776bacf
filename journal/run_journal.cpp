#include "journal/run_journal.h"

#include <algorithm>
#include <cstdint>

#include "core/console.h"
#include "record/run_record.h"

void RunJournal::Open(const std::string& folder, const std::string& portName) {
  const CardKey card = CardOfPort(portName);
  path_ = JournalPath(folder, card);
  std::string why;
  if (ReadJournal(path_, card, held_, why) == JournalRead::Unreadable) {
    ConsoleErrorf("The journal %s cannot be read (%s): it is taken as missing.\n", path_.c_str(),
                  why.c_str());
    held_ = Journal();
    held_.card = card;
  }
  open_ = true;
}

void RunJournal::Close() { *this = RunJournal(); }

const JournalEntry* RunJournal::Unfinished(const std::string& component) const {
  for (const JournalEntry& e : held_.entries) {
    if (e.component == component) return &e;
  }
  return nullptr;
}

bool RunJournal::Put(std::string& why) { return WriteJournal(path_, held_, why); }

bool RunJournal::Begin(const std::string& component, const std::string& file, std::string& why) {
  JournalEntry e;
  e.component = component;
  e.file = file;
  uint64_t size = 0;
  if (!FileDigest(file, &size, &e.sha256)) e.sha256 = "-";
  e.begun = JournalTimeNow();
  const Journal before = held_;
  auto& entries = held_.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const JournalEntry& x) { return x.component == component; }),
                entries.end());
  entries.push_back(e);
  if (Put(why)) return true;
  held_ = before;
  return false;
}

bool RunJournal::End(const std::string& component, bool ok, std::string& why) {
  auto& entries = held_.entries;
  if (ok) return Settle(component, why);
  for (JournalEntry& e : entries) {
    if (e.component != component) continue;
    e.ended = JournalTimeNow();
    e.outcome = "failed";
  }
  return Put(why);
}

bool RunJournal::Settle(const std::string& component, std::string& why) {
  auto& entries = held_.entries;
  const size_t before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const JournalEntry& x) { return x.component == component; }),
                entries.end());
  return entries.size() == before || Put(why);
}

RunJournal& TheRunJournal() {
  static RunJournal journal;
  return journal;
}
