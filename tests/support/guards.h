// Scoped replacements of the program's seams: each puts back what it replaced on
// every path out of the scope, failed assertions included.
#pragma once
#include <utility>

#include "core/tick.h"
#include "link/port_backend.h"

class TickSourceGuard {
public:
  explicit TickSourceGuard(TickSource* source) : previous_(SetTickSource(source)) {}
  ~TickSourceGuard() { SetTickSource(previous_); }
  TickSourceGuard(const TickSourceGuard&) = delete;
  TickSourceGuard& operator=(const TickSourceGuard&) = delete;

private:
  TickSource* previous_;
};

// Ports opened in the scope come from `opener`; the platform's again after it.
class PortOpenerGuard {
public:
  explicit PortOpenerGuard(PortOpener opener) { SetPortOpener(std::move(opener)); }
  ~PortOpenerGuard() { SetPortOpener(PortOpener()); }
  PortOpenerGuard(const PortOpenerGuard&) = delete;
  PortOpenerGuard& operator=(const PortOpenerGuard&) = delete;
};
