// Children with posix_spawn; the output pipe is non-blocking and closed on exec, so
// no child holds another child's pipe.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "station/child_process.h"

extern char** environ;

struct ChildProcess::Impl {
  pid_t pid = -1;
  int output = -1;
  ChildEnd end;
};

ChildProcess::ChildProcess() : impl_(new Impl) {}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0 && Poll().kind == ChildEnd::kRunning) {
    Kill();
    waitpid(impl_->pid, nullptr, 0);
  }
  if (impl_->output >= 0) close(impl_->output);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

  // The station's own catch of SIGINT/SIGTERM must not leak in as "ignored".
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own: the terminal's Ctrl-C reaches the station alone, which
  // then asks each child once. A second request would end the child with no wind-down.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    error = program + ": " + std::strerror(rc);
    return false;
  }
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  impl_->pid = pid;
  impl_->output = pipeFds[0];
  return true;
}

void ChildProcess::ReadOutput(std::string& out) {
  if (impl_->output < 0) return;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(impl_->output, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      // A short read emptied the pipe: asking again would only be told so.
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      close(impl_->output);
      impl_->output = -1;
    }
    return;
  }
}

ChildEnd ChildProcess::Poll() {
  if (impl_->pid <= 0 || impl_->end.kind != ChildEnd::kRunning) return impl_->end;
  int status = 0;
  struct rusage usage {};
  const pid_t r = wait4(impl_->pid, &status, WNOHANG, &usage);
  if (r == impl_->pid) {
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status)) impl_->end = {ChildEnd::kExited, WEXITSTATUS(status), cpu};
    else if (WIFSIGNALED(status)) impl_->end = {ChildEnd::kSignalled, WTERMSIG(status), cpu};
  } else if (r < 0 && errno == ECHILD) {
    impl_->end = {ChildEnd::kSignalled, 0, 0};
  }
  return impl_->end;
}

void ChildProcess::AskToStop() {
  if (impl_->pid > 0 && impl_->end.kind == ChildEnd::kRunning) kill(impl_->pid, SIGTERM);
}

void ChildProcess::Kill() {
  if (impl_->pid > 0 && impl_->end.kind == ChildEnd::kRunning) kill(impl_->pid, SIGKILL);
}

bool ChildProcess::Started() const { return impl_->pid > 0; }

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

const char* UpdaterFileName() { return "updater"; }

bool OutputIsTerminal() {
  const char* term = getenv("TERM");
  return isatty(1) && !(term && std::strcmp(term, "dumb") == 0);
}

namespace {
volatile sig_atomic_t g_interrupt = 0;
void OnInterrupt(int) { g_interrupt = 1; }
}  // namespace

// The children are out of the terminal's reach, so its hang-up is the station's to pass
// on too. A signal the caller chose to ignore stays ignored.
void CatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

bool InterruptAsked() { return g_interrupt != 0; }
