// Starting a Windows program (a PE file such as the browser's setup archive)
// from the exact bytes that were checked before.
//
//   SealedProgramImage::Capture  CreateFileW(GENERIC_READ | GENERIC_EXECUTE,
//                                FILE_SHARE_READ, OPEN_EXISTING): the lock that
//                                keeps writers away from a verified program
//   LaunchPeProgram              CreateProcessW(NULL, command line, ..., FALSE,
//                                CREATE_NO_WINDOW, NULL, NULL, ...)
//   PeProcess::Wait              WaitForSingleObject(INFINITE)
//   PeProcess::GetExitCode       GetExitCodeProcess
//
// The verified bytes are the bytes that run. The system's lock keeps every
// writer out of the file from verification to process creation. This
// platform has no such lock (a process of the same user can change a file's
// mode and write it, or rename another file over its path), so Capture
// copies the file once into a private in-memory file (memfd) and seals it
// against every write, shrink and growth: from then on nobody, this process
// included, can change those bytes, whatever happens to the path.
// Verification reads the sealed copy through ReadablePath(), and the program
// that starts is the same sealed copy, never the path again.
//
// Windows programs run through a PE runner: the program named by
// TAVRIX_PE_RUNNER when it is set and not empty, else "wine"; a name
// without a slash is looked up in PATH. The runner is started as
//
//   <runner> /proc/self/fd/3 <argument>...
//
// with the sealed copy open (read-only) as descriptor 3, so the runner reads
// the sealed bytes through a path that names them in its own process. Its
// arguments are the program's command-line arguments after the program name,
// split by the system's rules. The runner inherits the environment and the
// current directory; it gets no terminal (CREATE_NO_WINDOW: standard input,
// output and error are /dev/null) and no other descriptor of ours except the
// exit-code channel below. Its exit status is the program's exit code.
//
// Exit codes. A Windows program's exit code has 32 bits; a POSIX exit status
// keeps the low 8. A runner that knows the full code (the project's stub
// setup does; Wine does not) writes it in decimal to the descriptor named by
// TAVRIX_PE_EXIT_CODE_FD (see ReportPeExitCode) before it exits with the low
// byte. WaitForExit returns the full code when one was reported and its low
// byte matches the exit status, else the exit status alone.
//
// Machine types. A PE file whose machine this computer cannot run (x86 and
// x86-64 on an x86-64 host, x86 on an x86 host, ARM64 on an ARM64 host) is
// refused before anything starts, as the system refuses it with
// ERROR_EXE_MACHINE_TYPE_MISMATCH; a file that is not a PE image at all is
// refused as ERROR_BAD_EXE_FORMAT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/process.h"

namespace platform {

// Environment variable naming the PE runner.
inline constexpr char kPeRunnerVariable[] = "TAVRIX_PE_RUNNER";
// Environment variable naming the descriptor a runner reports the full exit
// code through.
inline constexpr char kPeExitCodeFdVariable[] = "TAVRIX_PE_EXIT_CODE_FD";
// The descriptor the runner finds the sealed program on.
inline constexpr int kPeProgramDescriptor = 3;

// A private, sealed copy of a program file. Move-only; closes its descriptor
// on destruction.
class SealedProgramImage {
 public:
  SealedProgramImage() = default;
  // Copies the regular file at `path` (a symbolic link is not followed).
  // Invalid, with the thread's last system error set, when the file cannot
  // be read or the copy cannot be made or sealed.
  static SealedProgramImage Capture(const base::FilePath& path);

  SealedProgramImage(SealedProgramImage&& other) noexcept;
  SealedProgramImage& operator=(SealedProgramImage&& other) noexcept;
  ~SealedProgramImage();
  SealedProgramImage(const SealedProgramImage&) = delete;
  SealedProgramImage& operator=(const SealedProgramImage&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // The file the copy was taken from.
  const base::FilePath& source_path() const { return source_path_; }
  // A path through which this process reads exactly the sealed bytes
  // ("/proc/self/fd/N"); valid while this object lives.
  base::FilePath ReadablePath() const;
  uint64_t size() const { return size_; }
  // The sealed bytes; false when they cannot be read.
  bool ReadContents(std::string* contents) const;

 private:
  friend class PeLauncher;
  friend class SealedImageAccess;  // hands the sealed copy to another process
  SealedProgramImage(int fd, uint64_t size, base::FilePath source)
      : fd_(fd), size_(size), source_path_(std::move(source)) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  base::FilePath source_path_;
};

// The runner in effect (TAVRIX_PE_RUNNER or "wine"), resolved through PATH
// when it has no slash. The name as given when it cannot be found.
base::FilePath GetPeRunnerPath();

// True when this computer runs PE files of `machine` (IMAGE_FILE_MACHINE_*).
bool IsRunnablePeMachine(uint16_t machine);

enum class PeLaunchError {
  kNone,
  kBadFormat,            // not a PE image (ERROR_BAD_EXE_FORMAT)
  kMachineTypeMismatch,  // a PE for another machine (ERROR_EXE_MACHINE_TYPE_MISMATCH)
  kRunnerFailed,         // the runner could not be started (missing, not executable)
  kInvalidArgument,      // invalid image, or an argument holding a NUL
};

// A started Windows program. Destroying it neither waits for nor kills it.
class PeProcess {
 public:
  PeProcess() = default;
  PeProcess(PeProcess&& other) noexcept;
  PeProcess& operator=(PeProcess&& other) noexcept;
  ~PeProcess();
  PeProcess(const PeProcess&) = delete;
  PeProcess& operator=(const PeProcess&) = delete;

  bool IsValid() const { return process_.IsValid(); }
  int pid() const { return process_.pid(); }
  // Waits without a time limit for the program to end; false when the wait
  // failed.
  bool Wait();
  // After Wait: the program's exit code (see above); a runner ended by
  // signal n reads as -n. nullopt, errno set, when it cannot be read (see
  // Process::GetExitCode).
  std::optional<uint32_t> GetExitCode();
  // Wait, then GetExitCode.
  std::optional<uint32_t> WaitForExit();

 private:
  friend class PeLauncher;
  Process process_;
  int exit_code_fd_ = -1;
};

// Starts `image` through the PE runner with `arguments` (the command-line
// arguments after the program). An invalid PeProcess on failure, with
// *error saying why and the thread's last system error describing it
// (ENOEXEC for the two format errors).
PeProcess LaunchPeProgram(const SealedProgramImage& image, const std::vector<std::string>& arguments,
                          PeLaunchError* error);

// For runners: reports the program's full exit code through the channel
// named by TAVRIX_PE_EXIT_CODE_FD. False when there is none (the exit
// status alone then carries the code) or the write failed.
bool ReportPeExitCode(uint32_t code);

}  // namespace platform
