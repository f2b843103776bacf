// The step a card is at, read from its updater's console output as it comes: the
// start-up, the version check, then each component the update check found a file
// for, in the order it programs them, with the last progress percentage.
#pragma once
#include <string>
#include <vector>

class StepTracker {
public:
  void Feed(const std::string& output);
  // "start-up", "Micro (boot ROM) 12 %", "device1 37 %", "FPGA", "reset", ...
  std::string Step() const;
  // The step without its percentage.
  const std::string& StepName() const { return step_; }
  // The last step that was work on the card (not the reset or closing after it).
  const std::string& WorkStep() const { return work_; }
  // The start-up programmed the Micro from its boot ROM.
  bool BootProgrammed() const { return bootProgrammed_; }
  // The card's name from the banner, empty before it.
  const std::string& CardName() const { return cardName_; }

private:
  void Segment(const std::string& text, bool complete);
  void MoveTo(const std::string& step);
  void Advance();
  void StartOf(bool vxp, const std::string& component);

  std::string pending_;  // output after the last line end or carriage return
  std::string step_ = "start-up";
  std::string work_ = "start-up";
  std::string cardName_;
  bool bootProgrammed_ = false;
  int percent_ = -1;
  std::string lookup_;             // the component whose file is being looked for
  std::vector<std::string> plan_;  // the components with a file, in programming order
  int current_ = -1;               // index in plan_ once programming began
  bool sawStart_ = false;          // the current component printed its own first line
};
