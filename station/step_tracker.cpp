#include "station/step_tracker.h"

#include <cstdlib>

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The planner's lookup words, and the component names the station shows.
struct Lookup {
  const char* word;
  const char* component;
};
const Lookup kLookups[] = {
    {"MICRO", "Micro"}, {"Device1", "device1"}, {"Device5", "device5"}, {"FPGA", "FPGA"}, {"EDID", "EDID"}};

bool IsVxp(const std::string& c) { return c == "device1" || c == "device5"; }

}  // namespace

void StepTracker::Feed(const std::string& output) {
  for (char c : output) {
    if (c == '\n' || c == '\r') {
      Segment(pending_, true);
      pending_.clear();
    } else if (pending_.size() < 512) {
      pending_ += c;
    }
  }
  // A progress line is rewritten in place: its percentage counts before its line end.
  if (!pending_.empty()) Segment(pending_, false);
}

std::string StepTracker::Step() const {
  if (percent_ < 0) return step_;
  return step_ + " " + std::to_string(percent_) + " %";
}

void StepTracker::MoveTo(const std::string& step) {
  if (step != step_) percent_ = -1;
  step_ = step;
  if (step != "reset" && step != "closing" && step != "finishing") work_ = step;
}

void StepTracker::Advance() {
  sawStart_ = false;
  if (current_ + 1 < static_cast<int>(plan_.size())) {
    ++current_;
    MoveTo(plan_[static_cast<size_t>(current_)]);
  } else {
    current_ = static_cast<int>(plan_.size());
    MoveTo("finishing");
  }
}

// A VXP's first line (the driver load or its image); the EDID's.
void StepTracker::StartOf(bool vxp, const std::string& component) {
  if (current_ >= 0 && current_ < static_cast<int>(plan_.size())) {
    const std::string& now = plan_[static_cast<size_t>(current_)];
    if (!sawStart_ && (vxp ? IsVxp(now) : now == component)) {
      sawStart_ = true;
      return;
    }
  }
  for (size_t i = static_cast<size_t>(current_ + 1); i < plan_.size(); ++i) {
    if (vxp ? IsVxp(plan_[i]) : plan_[i] == component) {
      current_ = static_cast<int>(i);
      sawStart_ = true;
      MoveTo(plan_[i]);
      return;
    }
  }
}

void StepTracker::Segment(const std::string& text, bool complete) {
  const size_t job = text.find("Job at ");
  if (job != std::string::npos) {
    const int p = std::atoi(text.c_str() + job + 7);
    if (p >= 0 && p <= 100) percent_ = p;
    return;
  }
  if (!complete || text.empty()) return;

  if (Has(text, "Flash is not programmed (BOOT MODE)") || Has(text, "You are using an old firmware")) {
    MoveTo("Micro (boot ROM)");
    bootProgrammed_ = true;
    return;
  }
  if (Has(text, "Flash already programmed") || Has(text, "The firmware was just updated")) {
    MoveTo("identification");
    return;
  }
  if (cardName_.empty() && StartsWith(text, "*\t\t\t") && text.size() > 4 && text[4] != '\t') {
    cardName_ = text.substr(4);
    MoveTo("version check");
    return;
  }
  if (StartsWith(text, "Looking for ")) {
    for (const Lookup& l : kLookups)
      if (text == std::string("Looking for ") + l.word + " update file.") lookup_ = l.component;
    return;
  }
  if (!lookup_.empty()) {
    if (StartsWith(text, "Found ")) plan_.push_back(lookup_);
    lookup_.clear();
    if (StartsWith(text, "Found ") || Has(text, "update file cannot be retrieved")) return;
  }
  if (StartsWith(text, "Reset Device.")) {
    MoveTo("reset");
    return;
  }
  if (StartsWith(text, "Com port closed.")) {
    MoveTo("closing");
    return;
  }
  if (plan_.empty() || current_ >= static_cast<int>(plan_.size())) return;
  // The first line after the lookups belongs to the first component programmed.
  if (current_ < 0) Advance();
  // Both VXPs load their ISP driver first.
  if (StartsWith(text, "Loading ISP Driver")) {
    StartOf(true, "");
    return;
  }
  if (StartsWith(text, "->Programming FPGA")) {
    StartOf(false, "FPGA");
    return;
  }
  if (StartsWith(text, "->Program EDID")) {
    StartOf(false, "EDID");
    return;
  }
  // How a programmer ends: its total time, its key prompt, the FPGA's two last lines.
  if (StartsWith(text, "Total Time : ") || Has(text, "Press a key to continue") || text == "Success" ||
      StartsWith(text, "/*****")) {
    Advance();
    return;
  }
  sawStart_ = true;
}
