// The recovery matrix: a run stopped or disturbed in the middle of a transfer, then one
// clean run of the same package on the card that is left. Shared by the matrix, the
// soak and the report that writes docs/recovery-matrix.md.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/system/recovery/recovery_run.h"

namespace recovery {

// One disturbed run and the clean run after it.
struct Row {
  std::string transfer, disturbance;
  Outcome first, again;
  uint64_t boundMs = 0;
  std::string holds;       // what the card holds after the disturbed run
  bool recovered = false;  // the clean run ended as on an undisturbed card
  int cleanRuns = 0;       // clean runs until it did (more than the most tried: never)
  std::string exception;   // why a goal is not met, when the protocol allows it
  // A VXP or the FPGA left half-written, and then one clean run of the package with
  // nothing forced, on a second card left so.
  bool halfWritten = false;
  std::string unforced;
};

struct SoakFigures {
  int runs = 0;
  int firstRunSucceeded = 0;
  int falseSuccesses = 0;
  int mostReruns = 0;
  int notRecovered = 0;              // still differing after the most reruns allowed
  std::vector<int> rerunsHistogram;  // index: reruns needed
  uint64_t powerCuts = 0;
  int lostPorts = 0;
  int interrupts = 0;
  std::string worstCase;  // seed and fault of a run that needed the most reruns
};

std::vector<Row>& MatrixRows();
SoakFigures& Soak();

// What the card holds of `t`'s component, in a few words.
std::string Holds(const Transfer& t, const cardsim::CardState& s);

// A run that exits 0 while the card differs from the package, or prints the success text.
inline bool FalseSuccess(const Outcome& o) { return !o.stored && (o.exitStatus == 0 || o.claimedSuccess); }

}  // namespace recovery
