#include "station/summary_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

std::vector<std::vector<std::string>> Rows(const StationSummary& s) {
  std::vector<std::vector<std::string>> rows;
  for (const CardResult& c : s.cards) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", c.seconds);
    rows.push_back(
        {c.port, c.serial, c.card, c.result, c.failedStep, seconds, Joined(c.written, " "), c.detail});
  }
  return rows;
}

// A CSV field, quoted when it must be.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string ClockText(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds);
  char buf[32];
  if (total >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  return buf;
}

std::string SummaryTable(const StationSummary& s) {
  const std::vector<std::string> head = {"PORT",        "SERIAL", "CARD",   "RESULT",
                                         "FAILED STEP", "TIME",   "WRITTEN"};
  std::vector<std::vector<std::string>> rows;
  for (const CardResult& c : s.cards) {
    // A run that finished what an earlier one left says so on its row.
    const std::string result = c.resumed.empty() ? c.result : c.result + " (" + Joined(c.resumed, ", ") + ")";
    rows.push_back({c.port, c.serial.empty() ? "-" : c.serial, c.card.empty() ? "-" : c.card, result,
                    c.failedStep.empty() ? "-" : c.failedStep, ClockText(c.seconds),
                    c.written.empty() ? "-" : Joined(c.written, ", ")});
  }
  std::vector<size_t> width(head.size());
  for (size_t i = 0; i < head.size(); ++i) {
    width[i] = head[i].size();
    for (const auto& r : rows) width[i] = std::max(width[i], r[i].size());
  }
  auto line = [&](const std::vector<std::string>& r) {
    std::string out;
    for (size_t i = 0; i < r.size(); ++i) {
      out += r[i];
      if (i + 1 < r.size()) out += std::string(width[i] - r[i].size() + 2, ' ');
    }
    return out + "\n";
  };
  std::string out = line(head);
  size_t passed = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    out += line(rows[k]);
    passed += s.cards[k].passed ? 1u : 0u;
  }
  for (const CardResult& c : s.cards)
    if (!c.detail.empty()) out += c.port + ": " + c.detail + "\n";
  char tail[96];
  std::snprintf(tail, sizeof tail, "%zu of %zu cards passed%s.\n", passed, s.cards.size(),
                s.interrupted ? " (interrupted)" : "");
  return out + tail;
}

std::string SummaryCsv(const StationSummary& s) {
  std::string out = "port,serial,card,result,failed step,seconds,written,detail\r\n";
  for (const auto& r : Rows(s)) {
    for (size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + Field(r[i]);
    out += "\r\n";
  }
  return out;
}
