// Ctrl-C and its kin. A handler only notes the request: the run stops at its next
// port call or Delay slice, every later port call and wait ends at once, and the entry
// puts the bridge lines to a normal start, closes the port and ends with status 130.
#pragma once
#include <functional>

#include "core/exit_status.h"

// SIGINT, SIGTERM and SIGHUP on POSIX, each unless inherited as ignored; Ctrl-C,
// Ctrl-Break, closing the console, logoff and shutdown on Windows
// (interrupt_posix.cpp / interrupt_win32.cpp).
void InstallInterruptHandlers();

// What the handlers call; safe in a signal handler. Tests and the simulated card call it
// to interrupt a run in-process. A second request before the process ends ends it at
// once, with status 130.
void RequestInterrupt();
bool InterruptRequested();
// Forgets a request, for the next in-process run.
void ClearInterrupt();

// True while the run must wind down: interrupted, or its port was lost. Waits end at once.
bool RunStopping();
// Kept by LSerie: set when its port is found gone, cleared when a port is opened or closed.
void SetPortLost(bool lost);

// Kept by LSerie: set while a transfer that expects the card to answer each of its
// steps has heard nothing for kSilenceLimitMs. Every Deadline has passed then, so the
// transfer ends as its own time-out; a Delay keeps its length.
constexpr unsigned kSilenceLimitMs = 10000;
void SetCardSilent(bool silent);
bool CardSilent();

// Run once each, in the order added, when an interrupted run ends: after the port is
// closed and the message is printed, before the exit status is returned.
using InterruptHook = std::function<void()>;
int AddInterruptHook(InterruptHook hook);
void RemoveInterruptHook(int id);
void RunInterruptHooks();

// Set while a key read blocks in the console, for a handler that must wake it and only it.
void SetKeyWaitRunning(bool running);
bool KeyWaitRunning();

// Ends the process at once with status 130 (interrupt_posix.cpp / interrupt_win32.cpp).
[[noreturn]] void EndAtOnce();
