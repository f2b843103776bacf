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
  std::string line = text;
  while (!line.empty() && (line.front() == '\n' || line.front() == '\r')) line.erase(line.begin());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  g_facts.refusals.push_back(line);
}
