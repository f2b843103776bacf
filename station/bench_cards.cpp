/*
 * Builds the list of cards for a bench run. The updater is run with --list-ports under a time
 * limit, its text is cut into port names and serial numbers, and the cards come from that list or
 * from the ports in the options. The listing runs in both cases, as named ports take their serials
 * from it.
 */
#include "station/bench_cards.h"

#include <cstdio>

#include "core/deadline.h"
#include "station/child_process.h"
#include "station/out_folder.h"

namespace {

constexpr uint32_t kListPortsLimitMs = 30000;

// Runs the updater to its end: its output, or empty.
std::string RunToEnd(const std::string& updater, const std::vector<std::string>& args, uint32_t limitMs) {
  ChildProcess child;
  std::string error, out;
  if (!child.Start(updater, args, error)) return "";
  const Deadline limit(limitMs);
  while (child.Poll().kind == ChildEnd::kRunning) {
    // Emptied on each turn: a full pipe would block the child until the time limit.
    child.ReadOutput(out);
    if (limit.TimeUp(GetTick())) {
      child.Kill();
      break;
    }
    SleepMs(10);
  }
  while (child.Poll().kind == ChildEnd::kRunning) SleepMs(10);
  // The child may have written between the last read and its end. A listing cut short by the limit
  // is returned as far as it got.
  child.ReadOutput(out);
  return out;
}

struct ListedPort {
  std::string name, serial;
};

// `--list-ports`: name, VID:PID, serial number, product; tab-separated.
std::vector<ListedPort> ListPorts(const std::string& updater) {
  std::vector<ListedPort> ports;
  const std::string out = RunToEnd(updater, {"--list-ports"}, kListPortsLimitMs);
  size_t from = 0;
  while (from < out.size()) {
    size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos || tab1 == 0) continue;
    const size_t tab2 = line.find('\t', tab1 + 1);
    // With COM3, 10C4:EA60, 0001 and a product, the tabs are at 4, 14 and 19, so the serial is the
    // 4 characters from 15. Without a third tab it runs to the line's end.
    const size_t tab3 = tab2 == std::string::npos ? std::string::npos : line.find('\t', tab2 + 1);
    ListedPort p;
    p.name = line.substr(0, tab1);
    if (tab2 != std::string::npos)
      p.serial = line.substr(tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
    if (p.serial == "-") p.serial.clear();
    ports.push_back(p);
  }
  return ports;
}

}  // namespace

std::vector<CardId> BenchCards(const StationOptions& o, const std::string& updater) {
  const std::vector<ListedPort> listed = ListPorts(updater);
  std::vector<CardId> cards;
  if (o.all) {
    for (const ListedPort& p : listed) cards.push_back({p.name, "", "", ""});
    if (cards.empty()) std::printf("No port with a CP210x bridge was found.\n");
  } else {
    for (const std::string& p : o.ports) cards.push_back({p, "", "", ""});
  }
  for (CardId& c : cards) {
    // If the first and third cards alone share the stem x, they end as x and x-3.
    c.stem = FileStem(c.port);
    for (const ListedPort& p : listed)
      if (p.name == c.port) c.listedSerial = p.serial;
    // A port given as serial:0001 for which the listing gave no serial yields 0001.
    if (c.listedSerial.empty() && c.port.compare(0, 7, "serial:") == 0) c.listedSerial = c.port.substr(7);
  }
  // Two ports that map to one file name get the place in the list appended.
  for (size_t i = 0; i < cards.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (cards[j].stem == cards[i].stem) cards[i].stem += "-" + std::to_string(i + 1);
  return cards;
}
