// Placeholder until the Win32 backend lands.
#include "link/port_backend.h"

std::unique_ptr<PortBackend> OpenPlatformPort(const char*) { return nullptr; }
