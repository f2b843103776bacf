// The port backend that SimWorld's opener hands out: the in-process card behind
// the port layer, on the virtual clock.
#pragma once
#include <cstdint>
#include <memory>

#include "link/port_backend.h"

class SimWorld;

// Shared by the world and its ports, so a port that outlives the world fails
// cleanly instead of touching it.
struct SimLink {
  SimWorld* world = nullptr;
  uint32_t portsOpen = 0;
};

// Null unless `name` is the world's port name and the port is not open already.
std::unique_ptr<PortBackend> OpenInprocPort(const std::shared_ptr<SimLink>& link, const char* name);
