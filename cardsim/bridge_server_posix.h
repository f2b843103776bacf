// The ".bridge" sidecar's sockets: a Unix socket beside the port's link, and a TCP
// port on the loopback for hosts that cannot reach a Unix socket (wine).
#pragma once
#include <string>

#include "cardsim/bridge_requests.h"

namespace cardsim {

// A listening socket, or -1 after the reason went to standard error.
int ListenUnix(const std::string& path);
int ListenTcp(int port);
// A card already serves the socket at `path`.
bool SidecarAnswers(const std::string& path);

// One accepted connection.
struct BridgeClient {
  int fd;
  BridgeRequests requests;
};

// Reads what the connection has sent and answers it; false when it is finished.
bool ServeBridgeClient(BridgeClient& c, Card& card, Micros now);

}  // namespace cardsim
