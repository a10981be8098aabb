// The secure start: the process refuses to run with a loader that could be
// redirected to planted libraries.
//
// A start whose environment redirects the dynamic loader (LD_PRELOAD,
// LD_LIBRARY_PATH, LD_AUDIT) is relaunched once from a copy of the
// executable in a fresh private directory, with those variables removed and
// the switch "spawned_in_protected_dir" added; this process then exits with
// the copy's exit code. The relaunched copy, and an elevated copy
// ("run-as-admin") started in such an environment, refuse to run (-200)
// when shared objects lie beside their executable.
#pragma once

#include "cmdline/command_line.h"

namespace lite_installer {

enum class SecureStartState {
  kRelaunchFailedCheck = 0,  // exit with `exit_code`, logged
  kNoSecureEnvironment = 1,  // continue
  kSecureEnvironment = 2,    // continue
  kDllFound = 3,             // exit -200
  kRelaunched = 4,           // exit with `exit_code`, silently
};

struct SecureStartResult {
  SecureStartState state = SecureStartState::kNoSecureEnvironment;
  int exit_code = 0;
};

// A relaunched copy's exit code has 32 bits but its parent sees only the
// status byte (and the byte of -200 is also that of other codes, setup's
// among them). So the parent names a file in the copy's private folder in
// this variable and the copy writes its full code there, in decimal, as it
// ends (ReportExitCodeToLauncher); the parent takes it when its low byte
// agrees with the status. Relaunch folders nobody uses any more (their
// processes died) are removed at the next start.
inline constexpr char kExitCodeFileVariable[] = "TAVRIX_RELAUNCH_EXIT_CODE_FILE";

SecureStartResult RunSecureStart(const CommandLine& command_line);

// In a relaunched copy: reports `exit_code` to the process that started it.
// Does nothing in any other process.
void ReportExitCodeToLauncher(int exit_code);

// argv for starting `command_line` as a process: the program, then
// "--name" or "--name=value" per switch in name order.
std::vector<std::string> CommandLineToArgv(const CommandLine& command_line);

}  // namespace lite_installer
