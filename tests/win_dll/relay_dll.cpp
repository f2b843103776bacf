// The bridge library's two calls relayed to a simulated bridge on 127.0.0.1, port from
// CP210X_SIM_TCP (or CP210X_SIM_TCP_<port name>), one LF-terminated line per request: "PARTNUM" -> "OK <n>",
// "LATCH <mask> <latch>" -> "OK", a failure -> "ERR <reason>".
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kFailed = 0xFF;
constexpr DWORD kAnswerTimeoutMs = 2000;

SOCKET g_socket = INVALID_SOCKET;

void Drop() {
  if (g_socket != INVALID_SOCKET) closesocket(g_socket);
  g_socket = INVALID_SOCKET;
}

// Several cards side by side: the run's "--port NAME" picks CP210X_SIM_TCP_NAME when set.
const char* SimulatorPort() {
  const char* line = GetCommandLineA();
  const char* at = line ? std::strstr(line, " --port ") : nullptr;
  if (at) {
    char name[64] = "CP210X_SIM_TCP_";
    size_t n = std::strlen(name);
    for (at += 8; *at && *at != ' ' && *at != '"' && n + 1 < sizeof name; ++at)
      name[n++] = static_cast<char>(*at >= 'a' && *at <= 'z' ? *at - 32 : *at);
    name[n] = '\0';
    const char* port = std::getenv(name);
    if (port && *port) return port;
  }
  return std::getenv("CP210X_SIM_TCP");
}

bool Connect() {
  const char* port = SimulatorPort();
  if (!port || !*port) return false;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  g_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (g_socket == INVALID_SOCKET) return false;
  DWORD timeout = kAnswerTimeoutMs;
  setsockopt(g_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(g_socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    Drop();
    return false;
  }
  return true;
}

// One request line out, one answer line (without its line end) back.
bool Exchange(const char* request, char* answer, size_t cap) {
  if (g_socket == INVALID_SOCKET && !Connect()) return false;
  const int n = static_cast<int>(std::strlen(request));
  if (send(g_socket, request, n, 0) != n) {
    Drop();
    return false;
  }
  size_t len = 0;
  for (;;) {
    char c;
    if (recv(g_socket, &c, 1, 0) != 1 || len + 1 >= cap) {
      Drop();
      return false;
    }
    if (c == '\n') break;
    answer[len++] = c;
  }
  if (len > 0 && answer[len - 1] == '\r') --len;
  answer[len] = '\0';
  return true;
}
}  // namespace

extern "C" int WINAPI Latch(HANDLE, BYTE mask, BYTE latch) {
  char request[32];
  std::snprintf(request, sizeof request, "LATCH %u %u\n", static_cast<unsigned>(mask),
                static_cast<unsigned>(latch));
  char answer[64];
  if (!Exchange(request, answer, sizeof answer)) return kFailed;
  return std::strcmp(answer, "OK") == 0 ? 0 : kFailed;
}

extern "C" int WINAPI PartNumber(HANDLE, LPBYTE part) {
  char answer[64];
  if (!part || !Exchange("PARTNUM\n", answer, sizeof answer) || std::strncmp(answer, "OK ", 3) != 0)
    return kFailed;
  char* end = nullptr;
  const long n = std::strtol(answer + 3, &end, 10);
  if (end == answer + 3 || *end != '\0' || n < 0 || n > 255) return kFailed;
  *part = static_cast<BYTE>(n);
  return 0;
}
