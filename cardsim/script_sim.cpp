/*
 * Answers a script command by looking its exact text up in the configured lists, and records each
 * exchange. Silence and the ignore list win over the refuse list, and a command found in no list
 * is acknowledged. The two recorded lists run in step, so entry i of one belongs to entry i of the
 * other.
 */
#include "cardsim/script_sim.h"

#include <algorithm>

#include "cardsim/card_state.h"
#include "cardsim/option_values.h"
#include "cardsim/report.h"

namespace cardsim {
namespace {

constexpr size_t kMaxRecorded = 100000;

bool Listed(const std::vector<std::string>& list, const std::string& line) {
  return std::find(list.begin(), list.end(), line) != list.end();
}

// Nine digits at most, so the later multiplication by 1000 in Ms cannot overflow.
bool ScriptMs(const std::string& value, uint64_t& out) { return OptionDigits(value, out, 9); }

void Record(ScriptStore& store, const std::string& line, const char* answer) {
  // Beyond the limit commands are still answered but no longer recorded, which bounds the memory
  // of a long run.
  if (store.commands.size() >= kMaxRecorded) return;
  store.commands.push_back(line);
  store.answers.push_back(answer);
}

}  // namespace

void HandleScriptCommand(CardContext& card, const std::string& line) {
  const ScriptConfig& c = card.State().config.script;
  ScriptStore& store = card.State().script;
  if (c.silent || Listed(c.ignore, line)) {
    Record(store, line, "none");
    return;
  }
  const bool refused = Listed(c.refuse, line);
  Record(store, line, refused ? "NACK" : "ACK");
  const std::string answer = refused ? "#NACK\r" : "#ACK\r";
  const Micros delay = Ms(c.answerDelayMs);
  if (!c.split) {
    card.Send(answer, delay);
    return;
  }
  card.Send(answer.substr(0, 1), delay);
  // With a delay of 50 ms and a gap of 300 ms, "#" is sent with 50 ms and "ACK\r" with 350 ms.
  card.Send(answer.substr(1), delay + Ms(c.splitGapMs));
}

std::string ScriptReportJson(const ScriptStore& store) {
  return "{\"commands\": " + JsonStringList(store.commands) +
         ", \"answers\": " + JsonStringList(store.answers) + "}";
}

bool ParseScriptOption(const std::string& key, const std::string& value, ScriptConfig& config) {
  if (key == "script-refuse") {
    config.refuse.push_back(value);
    return true;
  }
  if (key == "script-ignore") {
    config.ignore.push_back(value);
    return true;
  }
  if (key == "script-delay-ms") return ScriptMs(value, config.answerDelayMs);
  if (key == "script-split") return OptionFlag(value, config.split);
  if (key == "script-split-gap-ms") return ScriptMs(value, config.splitGapMs);
  if (key == "script-silent") return OptionFlag(value, config.silent);
  return false;
}

}  // namespace cardsim
