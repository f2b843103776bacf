// Children with CreateProcess. Only the handles meant for the child being started
// are inheritable, and only while it starts, so no child holds another's pipe.
#include <windows.h>

#include <cstdint>
#include <string>

#include "station/child_process.h"

namespace {

// The quoting rules that CommandLineToArgvW and the C runtime undo.
void AppendQuoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') line.append(backslashes * 2 + 1, '\\');
    else line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

std::string ErrorText(DWORD code) {
  char buf[256] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                 sizeof buf, nullptr);
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

namespace {
volatile LONG g_interrupt = 0;
// Closing the console, logoff and shutdown reach every child by themselves.
volatile LONG g_consoleClosing = 0;
// How long the station's close handler keeps the station for its children's wind-down.
constexpr DWORD kCloseGraceMs = 4500;
}  // namespace

// The event a child sets up to watch, for a station whose break cannot reach it.
const char kStopEventVariable[] = "UPDATER_STOP_EVENT";

struct ChildProcess::Impl {
  DWORD id = 0;
  HANDLE process = nullptr;
  HANDLE stop = nullptr;
  HANDLE output = nullptr;
  ChildEnd end;
  bool killed = false;
};

ChildProcess::ChildProcess() : impl_(new Impl) {}

ChildProcess::~ChildProcess() {
  if (impl_->process) {
    if (Poll().kind == ChildEnd::kRunning) {
      Kill();
      WaitForSingleObject(impl_->process, 5000);
    }
    CloseHandle(impl_->process);
  }
  if (impl_->output) CloseHandle(impl_->output);
  if (impl_->stop) CloseHandle(impl_->stop);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    error = "CreatePipe: " + ErrorText(GetLastError());
    return false;
  }
  HANDLE nul =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  if (nul != INVALID_HANDLE_VALUE) SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  std::string line;
  AppendQuoted(line, program);
  for (const std::string& a : args) {
    line += ' ';
    AppendQuoted(line, a);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  HANDLE stop = CreateEventA(&sa, TRUE, FALSE, nullptr);
  if (stop) {
    SetHandleInformation(stop, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetEnvironmentVariableA(kStopEventVariable, std::to_string(reinterpret_cast<uintptr_t>(stop)).c_str());
  }
  // A group of its own: the console's Ctrl-C reaches the station alone, and a break can
  // be sent to this child only.
  const BOOL ok = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                 nullptr, nullptr, &si, &pi);
  const DWORD code = GetLastError();
  if (stop) {
    SetEnvironmentVariableA(kStopEventVariable, nullptr);
    SetHandleInformation(stop, HANDLE_FLAG_INHERIT, 0);
  }
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(readEnd);
    if (stop) CloseHandle(stop);
    error = program + ": " + ErrorText(code);
    return false;
  }
  CloseHandle(pi.hThread);
  impl_->id = pi.dwProcessId;
  impl_->process = pi.hProcess;
  impl_->stop = stop;
  impl_->output = readEnd;
  return true;
}

void ChildProcess::ReadOutput(std::string& out) {
  if (!impl_->output) return;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(impl_->output, nullptr, 0, nullptr, &available, nullptr)) {
      CloseHandle(impl_->output);
      impl_->output = nullptr;
      return;
    }
    if (available == 0) return;
    char buf[4096];
    DWORD n = 0;
    if (!ReadFile(impl_->output, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) || n == 0)
      return;
    out.append(buf, n);
  }
}

ChildEnd ChildProcess::Poll() {
  if (!impl_->process || impl_->end.kind != ChildEnd::kRunning) return impl_->end;
  if (WaitForSingleObject(impl_->process, 0) != WAIT_OBJECT_0) return impl_->end;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process, &code);
  FILETIME created, exited, kernel, user;
  double cpu = 0;
  if (GetProcessTimes(impl_->process, &created, &exited, &kernel, &user)) {
    auto ticks = [](const FILETIME& f) {
      return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    cpu = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
  }
  // Windows has no signals: an end forced from outside counts as one.
  if (impl_->killed) impl_->end = {ChildEnd::kSignalled, static_cast<int>(code), cpu};
  else impl_->end = {ChildEnd::kExited, static_cast<int>(code), cpu};
  return impl_->end;
}

// The child's group gets a Ctrl-Break, which the updater takes as an interrupt; the
// station ends it hard only when it has not wound down in time. Without a console to
// carry the break, the child's stop event asks instead: one request either way, as a
// second one would end the child with no wind-down.
void ChildProcess::AskToStop() {
  if (!impl_->process || impl_->end.kind != ChildEnd::kRunning) return;
  if (InterlockedCompareExchange(&g_consoleClosing, 0, 0) != 0) return;
  if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, impl_->id)) return;
  if (impl_->stop && SetEvent(impl_->stop)) return;
  Kill();
}

void ChildProcess::Kill() {
  if (impl_->process && impl_->end.kind == ChildEnd::kRunning) {
    impl_->killed = true;
    TerminateProcess(impl_->process, 1);
  }
}

bool ChildProcess::Started() const { return impl_->process != nullptr; }

std::string OwnFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ".\\";
  std::string p(path, n);
  const size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? ".\\" : p.substr(0, cut + 1);
}

const char* UpdaterFileName() { return "Updater.exe"; }

bool OutputIsTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  // The rows are redrawn with cursor moves, which the console takes in this mode.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {
BOOL WINAPI OnCtrl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: InterlockedExchange(&g_interrupt, 1); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The station ends when this returns: time for the children's records and the summary.
      InterlockedExchange(&g_consoleClosing, 1);
      InterlockedExchange(&g_interrupt, 1);
      Sleep(kCloseGraceMs);
      return TRUE;
    default: return FALSE;
  }
}
}  // namespace

void CatchInterrupt() { SetConsoleCtrlHandler(OnCtrl, TRUE); }

bool InterruptAsked() { return InterlockedCompareExchange(&g_interrupt, 0, 0) != 0; }
