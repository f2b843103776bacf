// Children with CreateProcess. Only the handles meant for the child being started
// are inheritable, and only while it starts, so no child holds another's pipe.
#include <windows.h>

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

struct ChildProcess::Impl {
  HANDLE process = nullptr;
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
  const BOOL ok =
      CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD code = GetLastError();
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(readEnd);
    error = program + ": " + ErrorText(code);
    return false;
  }
  CloseHandle(pi.hThread);
  impl_->process = pi.hProcess;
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

// A console program has no gentler outside stop than a Ctrl-C, which would reach
// every child of the console at once; so the stop is forced.
void ChildProcess::AskToStop() { Kill(); }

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
volatile LONG g_interrupt = 0;
BOOL WINAPI OnCtrl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&g_interrupt, 1);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

void CatchInterrupt() { SetConsoleCtrlHandler(OnCtrl, TRUE); }

bool InterruptAsked() { return InterlockedCompareExchange(&g_interrupt, 0, 0) != 0; }
