// The journal of the card one run talks to: read once the port is open, written around
// each transfer.
#pragma once
#include <string>

#include "journal/journal.h"

class RunJournal {
public:
  // Reads the journal of the card behind `portName` in `folder` ("" for the working
  // directory). A journal that cannot be read is said in one line on standard error
  // and taken as missing.
  void Open(const std::string& folder, const std::string& portName);
  void Close();
  bool IsOpen() const { return open_; }

  // The entry of a transfer of `component` that did not end well; nullptr when none.
  const JournalEntry* Unfinished(const std::string& component) const;
  bool AnyUnfinished() const { return !held_.entries.empty(); }

  // Before the transfer's first byte. False, with the reason, when it cannot be written.
  bool Begin(const std::string& component, const std::string& file, std::string& why);
  // Once it has ended: a success takes the entry out, any other end is noted.
  bool End(const std::string& component, bool ok, std::string& why);
  // The run did what the entry asked for otherwise (the card was reset): it is taken out.
  bool Settle(const std::string& component, std::string& why);

  const Journal& Held() const { return held_; }
  const std::string& Path() const { return path_; }

private:
  bool Put(std::string& why);

  bool open_ = false;
  std::string path_;
  Journal held_;
};

// The run in progress's journal.
RunJournal& TheRunJournal();
