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
  // timed out (timeout_ms < 0 waits without limit).
  std::optional<int> WaitForExit(int timeout_ms = -1);
  bool Terminate();

 private:
  int pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

// Starts a program; an invalid Process (and errno set) when it cannot start.
Process LaunchProcess(const LaunchOptions& options);

// True when a process with this id exists.
bool ProcessExists(uint32_t pid);

}  // namespace platform
