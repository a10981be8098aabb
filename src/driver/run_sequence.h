// The installer's entry: decides, in a fixed order, whether this process
// installs at all, in which role it runs, and which exit code it returns.
#pragma once

#include <cstdint>

// Name of the single-instance mutex (per user, local namespace).
inline constexpr char kSingleInstanceMutexName[] =
    "Local\\TavrixBrowserLiteInstallerMutex-E523E369-4A72-4B13-AD57-5B956174172A";
// Name of the shared master process id cell of this executable.
inline constexpr char kMasterProcessIdCellName[] = "master-process-id";

// Free space the installation needs before the window is shown.
inline constexpr uint64_t kRequiredDiskSpace = 629145600;  // 600 MiB

// Process exit codes of the entry (besides the installer's and setup's own).
enum EntryExitCode : int {
  kExitInterfaceAvailable = 700,
  kExitInterfaceNotAvailable = 701,
  kExitDllFound = -200,
  kExitAnotherInstance = 600,
  kExitCpuNotSupported = 404,
  kExitNotEnoughDiskSpace = 403,
  kExitUserCancelled = 500,
  kExitElevatedSuccess = 0,
  kExitElevatedFailure = -1,
};

// Runs the whole sequence and returns the process exit code (32-bit; the
// process keeps its low byte).
int wWinMain();

namespace lite_installer {
// Brings the window of process `pid` to the front; logs an error for id 0.
void BringProcessWindowToTop(uint32_t pid);
}  // namespace lite_installer
