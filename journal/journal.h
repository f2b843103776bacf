// The journal of transfers in flight: one file per card, written before a transfer's
// first byte and again when it ends, so that the next run finishes what one left.
#pragma once
#include <string>
#include <vector>

// The card as the host tells it apart. Many bridges keep a factory serial number
// (0001), so the USB place where it is plugged in goes with it; the host's name keeps
// apart the stations that share one folder.
struct CardKey {
  std::string host;
  std::string serial;    // "-" when the bridge has none
  std::string location;  // the USB place; the port's name where the platform tells none
};
bool operator==(const CardKey& a, const CardKey& b);

// The card behind the opened port `portName`, on this host.
CardKey CardOfPort(const std::string& portName);

struct JournalEntry {
  std::string component;  // "Micro", "device1", "device5", "FPGA", "EDID", "gamma"
  std::string file;
  std::string sha256;   // of the file as the transfer began; "-" when it could not be read
  std::string begun;    // UTC, as "2027-01-02T07:00:00Z"
  std::string ended;    // empty while the transfer is in flight
  std::string outcome;  // "failed" once ended; a transfer that succeeded leaves no entry
};

struct Journal {
  CardKey card;
  std::vector<JournalEntry> entries;
};

// The journal file of `card` in `folder`: every part of the key is in its name.
std::string JournalPath(const std::string& folder, const CardKey& card);

std::string JournalText(const Journal& journal);
// False, with the reason, when the text is no journal.
bool ParseJournal(const std::string& text, Journal& journal, std::string& why);

enum class JournalRead { Missing, Read, Unreadable };
// Unreadable also for a journal of another card under this card's name.
JournalRead ReadJournal(const std::string& path, const CardKey& card, Journal& journal, std::string& why);

// Puts the journal in place in one step (a temporary file of a name no other run uses,
// flushed to the disk, then renamed); a journal without entries removes the file.
// False, with the reason, when it cannot.
bool WriteJournal(const std::string& path, const Journal& journal, std::string& why);

// The time now, UTC, in the form of JournalEntry::begun.
std::string JournalTimeNow();

// Platform parts (journal_posix.cpp / journal_win32.cpp).
unsigned long JournalProcessId();
// Makes a rename or removal in `folder` durable; true where the platform needs nothing.
bool SyncFolder(const std::string& folder);
