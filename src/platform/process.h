// Processes and threads of this machine, in the installer's terms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"

namespace platform {

uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

// Full path of the running executable; empty when it cannot be determined.
base::FilePath GetOwnExecutablePath();
// The process's own arguments as it was started (argv, program first).
std::vector<std::string> GetOwnArguments();

// The calling thread's last system error code (errno here) and its text.
int GetLastSystemError();
void SetLastSystemError(int code);
// The system's message for `code`, without a trailing line break; empty
// when the system has none.
std::string SystemErrorMessage(uint32_t code);

struct LaunchOptions {
  std::vector<std::string> argv;  // argv[0] is the program path
  base::FilePath working_directory;  // empty: inherit
  // Variables to remove from the inherited environment.
  std::vector<std::string> unset_environment;
  // Variables to set (or replace) in the child's environment.
  std::map<std::string, std::string> set_environment;
};

// A started child process. Destroying the object neither waits for nor kills
// the child.
class Process {
 public:
  Process() = default;
  // Takes a child of this process and, when not -1, a pidfd of it (owned and
  // closed on destruction). Without a pidfd, timed waits poll.
  explicit Process(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool IsValid() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // Waits for the end; the exit code is the child's status byte, or minus the
  // signal number when a signal ended it. nullopt when the wait failed or
  // timed out (timeout_ms < 0 waits without limit; errno ETIMEDOUT on a
  // timeout). Once the child has ended, every later call returns the same code.
  // The same as Wait, then GetExitCode.
  std::optional<int> WaitForExit(int timeout_ms = -1);
  // The two steps of WaitForExit (WaitForSingleObject, GetExitCodeProcess).
  // Wait: true once the child has ended, without collecting its exit code;
  // false when the wait failed or timed out (errno ETIMEDOUT).
  bool Wait(int timeout_ms = -1);
  // The exit code of a child that has ended, collected once and the same on
  // every later call. nullopt, errno set, when it is still running (EAGAIN)
  // or its code cannot be collected (ECHILD: e.g. the system reaped it
  // because this process ignores SIGCHLD).
  std::optional<int> GetExitCode();
  // Kills the child (SIGKILL) without waiting for it. False when it cannot
  // be signalled, or when it has already been waited for.
  bool Terminate();

 private:
  int pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int exit_code_ = 0;  // valid once reaped_
};

// Starts a program; an invalid Process (and errno set) when it cannot start.
// argv[0] names the program file itself (no search of PATH); a relative
// name is taken relative to this process's current directory. The child
// inherits descriptors 0, 1 and 2 only, starts with every signal at its
// default action and none blocked, and gets this process's environment
// with the requested changes.
Process LaunchProcess(const LaunchOptions& options);

// True when a process with this id exists (also when it belongs to another
// user). False for 0 and for ids beyond the system's range.
bool ProcessExists(uint32_t pid);

}  // namespace platform
