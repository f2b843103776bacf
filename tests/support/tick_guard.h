// Installs a tick source for a scope and puts the previous one back on every path.
#pragma once
#include "link/tick.h"

class TickSourceGuard {
public:
  explicit TickSourceGuard(TickSource* source) : previous_(SetTickSource(source)) {}
  ~TickSourceGuard() { SetTickSource(previous_); }
  TickSourceGuard(const TickSourceGuard&) = delete;
  TickSourceGuard& operator=(const TickSourceGuard&) = delete;

private:
  TickSource* previous_;
};
