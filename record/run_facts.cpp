#include "record/run_facts.h"

namespace {
RunFacts g_facts;
}  // namespace

RunFacts& Facts() { return g_facts; }
void ResetFacts() { g_facts = RunFacts(); }

ComponentFacts& ComponentOf(uint8_t number) {
  for (ComponentFacts& c : g_facts.components) {
    if (c.number == number) return c;
  }
  g_facts.components.push_back(ComponentFacts());
  g_facts.components.back().number = number;
  return g_facts.components.back();
}

void NoteFile(const std::string& path, const std::string& use, const std::string& refusal) {
  for (FileFacts& f : g_facts.files) {
    if (f.path == path && f.use == use) {
      if (!refusal.empty()) f.refusal = refusal;
      return;
    }
  }
  g_facts.files.push_back({path, use, refusal});
}

void NotePackageRefusal(const std::string& text) {
  // One line: line breaks inside become one blank.
  std::string line;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      gap = !line.empty();
      continue;
    }
    if (gap) line.push_back(' ');
    gap = false;
    line.push_back(c);
  }
  g_facts.refusals.push_back(line);
}
