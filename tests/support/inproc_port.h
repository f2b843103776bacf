// The port backend that SimWorld's opener hands out: the in-process card behind
// the port layer, on the virtual clock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "link/port_backend.h"

class SimWorld;

// Shared by the world and its ports, so a port that outlives the world fails
// cleanly instead of touching it.
struct SimLink {
  SimWorld* world = nullptr;
  uint32_t portsOpen = 0;
  // A lost port (the cable pulled): every call fails and the port reports itself gone.
  bool lost = false;
  // Bytes the host has written through the port so far, and a hook called after each
  // write with that count (to lose the port or interrupt the run at a chosen byte).
  uint64_t hostBytes = 0;
  std::function<void(uint64_t hostBytes)> afterWrite;
  // From this host byte on every write fails (-1), the port staying there; the bytes
  // before it in the failing call are delivered.
  uint64_t failWritesFrom = UINT64_MAX;
  // The port is handed out behind the write-behind holder, as the platforms' ports are.
  bool writeBehind = false;
};

// Null unless `name` is the world's port name and the port is not open already.
std::unique_ptr<PortBackend> OpenInprocPort(const std::shared_ptr<SimLink>& link, const char* name);
