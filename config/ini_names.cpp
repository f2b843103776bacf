#include "config/ini_names.h"

#include <algorithm>
#include <cstdio>

namespace {

struct KnownSection {
  const char* name;
  std::vector<const char*> keys;
};

// What the program reads; the EDID's version is accepted though nothing reads it.
const std::vector<KnownSection>& Known() {
  static const std::vector<KnownSection> known = {
      {"Setup", {"comport"}},
      {"Hardware", {"Card Type"}},
      {"Device Version", {"device1", "device5", "FPGA", "Micro", "EDID"}},
      {"Device Firmware", {"device1", "device5", "FPGA", "Micro", "EDID"}},
      {"Force Update", {"device1", "device5", "FPGA", "Micro", "EDID"}},
  };
  return known;
}

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The reader's matching form: blanks left out, upper-cased.
std::string Canonical(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (IsBlank(c)) continue;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && (IsBlank(text[from]) || text[from] == '\t')) ++from;
  while (to > from && (IsBlank(text[to - 1]) || text[to - 1] == '\t')) --to;
  return text.substr(from, to - from);
}

size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known name nearest to `canonical`, or null when none is near enough to be meant.
const char* Nearest(const std::string& canonical, const std::vector<const char*>& names) {
  const char* best = nullptr;
  size_t bestDistance = 0;
  for (const char* name : names) {
    const size_t d = Distance(canonical, Canonical(name));
    if (!best || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  const size_t allowed = std::max<size_t>(2, canonical.size() / 3);
  return best && bestDistance <= allowed ? best : nullptr;
}

const KnownSection* FindSection(const std::string& canonical) {
  for (const auto& s : Known()) {
    if (Canonical(s.name) == canonical) return &s;
  }
  return nullptr;
}

bool IsKnownKey(const KnownSection& section, const std::string& canonical) {
  for (const char* k : section.keys) {
    if (Canonical(k) == canonical) return true;
  }
  return false;
}

IniNameFinding SectionFinding(const std::string& written) {
  std::vector<const char*> names;
  for (const auto& s : Known()) names.push_back(s.name);
  IniNameFinding f{"[" + Trimmed(written) + "]: unknown section", false};
  if (const char* near = Nearest(Canonical(written), names)) {
    f.text += std::string("; did you mean [") + near + "]?";
    f.nearMiss = true;
  }
  return f;
}

// `written` is the whole text the reader takes as the key's name.
IniNameFinding KeyFinding(const KnownSection& section, const std::string& written) {
  const std::string prefix = std::string("[") + section.name + "] ";
  // A line without "=" before a key joins the key's name.
  const size_t lastBreak = written.find_last_of("\r\n");
  const std::string lastLine =
      Trimmed(lastBreak == std::string::npos ? written : written.substr(lastBreak + 1));
  const bool joined = lastBreak != std::string::npos && !Canonical(written.substr(0, lastBreak)).empty();
  if (joined) {
    IniNameFinding f{prefix + lastLine + ": unknown key, the line before it has no \"=\" (\"" +
                         Trimmed(written.substr(0, lastBreak)) + "\") and joins its name",
                     IsKnownKey(section, Canonical(lastLine))};
    if (!f.nearMiss) {
      if (const char* near = Nearest(Canonical(lastLine), section.keys)) {
        f.text += std::string("; did you mean ") + near + "?";
        f.nearMiss = true;
      }
    }
    return f;
  }
  IniNameFinding f{prefix + lastLine + ": unknown key", false};
  if (const char* near = Nearest(Canonical(written), section.keys)) {
    f.text += std::string("; did you mean ") + near + "?";
    f.nearMiss = true;
  }
  return f;
}

}  // namespace

std::vector<std::string> UnknownIniNames(const char* fileName) {
  std::vector<std::string> lines;
  for (const IniNameFinding& f : IniNameFindings(fileName)) lines.push_back(f.text);
  return lines;
}

std::vector<IniNameFinding> IniNameFindings(const char* fileName) {
  std::vector<IniNameFinding> findings;
  std::string text;
  FILE* file = std::fopen(fileName, "rb");
  if (!file) return findings;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  // Sections and keys are cut the way the reader cuts them: a section runs to the next
  // "[", a key's name is all the text from the previous key's line end to its "=".
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('[', pos);
    if (open == std::string::npos) break;
    const size_t close = text.find(']', open + 1);
    if (close == std::string::npos) break;
    const std::string written = text.substr(open + 1, close - open - 1);
    size_t end = text.find('[', close + 1);
    if (end == std::string::npos) end = text.size();
    pos = close + 1;
    const KnownSection* section = FindSection(Canonical(written));
    if (!section) {
      findings.push_back(SectionFinding(written));
      pos = end;
      continue;
    }
    while (pos < end) {
      const size_t eq = text.find('=', pos);
      if (eq == std::string::npos || eq >= end) break;
      const std::string key = text.substr(pos, eq - pos);
      if (!IsKnownKey(*section, Canonical(key))) findings.push_back(KeyFinding(*section, key));
      pos = eq;
      while (pos < end && !IsLineEnd(text[pos])) ++pos;
    }
    pos = end;
  }
  return findings;
}
