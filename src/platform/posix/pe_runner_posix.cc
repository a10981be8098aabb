/*
 * Copies a program file into a sealed in-memory file so that later changes to its path cannot
 * change what runs, and starts a runner (the configured one, or "wine" found through PATH) on that
 * copy. LaunchPeProgram first checks the PE header through a read-only mapping of the copy, then
 * spawns the runner with stdio on /dev/null, the copy at kPeProgramDescriptor and an exit-code
 * memfd at descriptor 4. Inside the runner, ReportPeExitCode writes a full 32-bit code into that
 * memfd, and PeProcess::GetExitCode prefers it over the wait status when their low bytes agree.
 * PeLauncher is the one route to the private fields of SealedProgramImage and PeProcess.
 */
#include "platform/pe_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/pe_image.h"
#include "platform/posix/shared_memory.h"

#include "platform/posix/spawn_util.h"

// The process's own environment, filtered below to build the runner's.
extern char** environ;

namespace platform {
namespace {

using posix::SpawnAttributes;
using posix::SpawnFileActions;

using posix::ScopedFd;

// The number under which the runner finds the exit-code channel; the environment entry names it,
// and closefrom in the child starts just above it.
constexpr int kExitCodeDescriptor = 4;
// Where the parent keeps the descriptors it hands down, so that the child's
// dup2 of one into slot 3 or 4 never overwrites the other before it is
// copied.
constexpr int kFirstHighDescriptor = 10;

// PE COFF header machine types, compared with the one the parsed image reports.
constexpr uint16_t kMachineI386 = 0x014c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xaa64;

// A write of zero bytes counts as failure so a stuck descriptor cannot loop forever; EINTR is
// retried and short writes continue from where they stopped.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies everything readable from `from` into `to`; the number of bytes, or
// -1 on a failure (errno set).
int64_t CopyDescriptor(int from, int to) {
  // A 64 KiB buffer on the stack.
  char buffer[1 << 16];
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(from, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of input: the size is what was actually read, which may differ from the size fstat gave
    // before the copy.
    if (n == 0) return total;
    if (!WriteAll(to, buffer, static_cast<size_t>(n))) return -1;
    total += n;
  }
}

// stat follows links, and access checks execute permission with the process's real ids.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A read-only private mapping of a whole descriptor, unmapped on destruction.
class ReadOnlyMapping {
 public:
  // A zero size never maps, and a failed mmap leaves address_ null; in both cases bytes() is
  // empty.
  ReadOnlyMapping(int fd, size_t size) : size_(size) {
    if (size == 0) return;
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address != MAP_FAILED) address_ = address;
  }
  ~ReadOnlyMapping() {
    if (address_) munmap(address_, size_);
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  std::string_view bytes() const {
    return address_ ? std::string_view(static_cast<const char*>(address_), size_) : std::string_view();
  }

 private:
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// Reaches the private parts of the image and the process object.
class PeLauncher {
 public:
  // Each helper exists only to reach private constructors and fields of the two types.
  static SealedProgramImage MakeImage(int fd, uint64_t size, base::FilePath source) {
    return SealedProgramImage(fd, size, std::move(source));
  }
  static int ImageFd(const SealedProgramImage& image) { return image.fd_; }
  static PeProcess MakeProcess(Process process, int exit_code_fd) {
    PeProcess result;
    result.process_ = std::move(process);
    result.exit_code_fd_ = exit_code_fd;
    return result;
  }
};

SealedProgramImage SealedProgramImage::Capture(const base::FilePath& path) {
  // O_NOFOLLOW makes a symbolic link as the last component fail the open, so a link is refused
  // rather than followed.
  ScopedFd source(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!source.is_valid()) return SealedProgramImage();
  struct stat st;
  if (fstat(source.get(), &st) != 0) return SealedProgramImage();
  if (!S_ISREG(st.st_mode)) {
    // A directory or device opens fine, so it is refused here with EACCES; every other failure
    // keeps the errno of the call that failed.
    errno = EACCES;
    return SealedProgramImage();
  }
  // MFD_ALLOW_SEALING is needed, or adding seals later fails.
  ScopedFd copy(memfd_create("tavrix-sealed-program", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.is_valid()) return SealedProgramImage();
  int64_t size = CopyDescriptor(source.get(), copy.get());
  if (size < 0) return SealedProgramImage();
  // After these seals nothing can write, shrink or grow the copy, and F_SEAL_SEAL stops anyone
  // from changing the seals themselves.
  if (fcntl(copy.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return SealedProgramImage();
  }
  // Keep a read-only descriptor only: the seals already refuse every change,
  // and a read-only one documents that nothing here writes.
  const std::string self = "/proc/self/fd/" + std::to_string(copy.get());
  // Reopening through /proc gives a new read-only open file description; if that fails, the
  // writable descriptor is kept, and the seals still hold.
  ScopedFd read_only(open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (read_only.is_valid()) copy = std::move(read_only);
  // release hands the descriptor to the image, whose destructor closes it.
  return PeLauncher::MakeImage(copy.release(), static_cast<uint64_t>(size), path);
}

// The source is left with fd -1 and size 0, so its destructor closes nothing.
SealedProgramImage::SealedProgramImage(SealedProgramImage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      source_path_(std::move(other.source_path_)) {}

SealedProgramImage& SealedProgramImage::operator=(SealedProgramImage&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    source_path_ = std::move(other.source_path_);
  }
  return *this;
}

SealedProgramImage::~SealedProgramImage() {
  if (fd_ >= 0) close(fd_);
}

// The path only works inside this process, because /proc/self means whoever opens it.
base::FilePath SealedProgramImage::ReadablePath() const {
  if (fd_ < 0) return base::FilePath();
  return base::FilePath("/proc/self/fd/" + std::to_string(fd_));
}

// pread at explicit offsets leaves the descriptor's shared offset untouched; reaching end of file
// before size_ bytes reports EIO.
bool SealedProgramImage::ReadContents(std::string* contents) const {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  std::string bytes(size_, '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  *contents = std::move(bytes);
  return true;
}

// Example: with the variable unset and PATH "/a::/b", the candidates are /a/wine, ./wine and
// /b/wine; if none is executable, the bare "wine" is returned and posix_spawn, which does not
// search PATH, fails on it.
base::FilePath GetPeRunnerPath() {
  const char* configured = getenv(kPeRunnerVariable);
  std::string runner = (configured && *configured) ? configured : "wine";
  if (runner.find('/') != std::string::npos) return base::FilePath(runner);
  const char* path = getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + runner;
    if (IsExecutableFile(candidate)) return base::FilePath(candidate);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return base::FilePath(runner);
}

// Decided at compile time from the host processor; an x86_64 build accepts both 32-bit and 64-bit
// x86 images.
bool IsRunnablePeMachine(uint16_t machine) {
#if defined(__x86_64__)
  return machine == kMachineI386 || machine == kMachineAmd64;
#elif defined(__i386__)
  return machine == kMachineI386;
#elif defined(__aarch64__)
  return machine == kMachineArm64;
#else
  return false;
#endif
}

PeProcess::PeProcess(PeProcess&& other) noexcept
    : process_(std::move(other.process_)), exit_code_fd_(std::exchange(other.exit_code_fd_, -1)) {}

PeProcess& PeProcess::operator=(PeProcess&& other) noexcept {
  if (this != &other) {
    if (exit_code_fd_ >= 0) close(exit_code_fd_);
    process_ = std::move(other.process_);
    exit_code_fd_ = std::exchange(other.exit_code_fd_, -1);
  }
  return *this;
}

PeProcess::~PeProcess() {
  if (exit_code_fd_ >= 0) close(exit_code_fd_);
}

bool PeProcess::Wait() { return process_.Wait(-1); }

std::optional<uint32_t> PeProcess::WaitForExit() {
  if (!Wait()) return std::nullopt;
  return GetExitCode();
}

// Example: status 5 with the report "1694498821" ((101 << 24) | 5) gives 1694498821; a report of
// (101 << 24) | 6 disagrees in its low byte and gives 5.
std::optional<uint32_t> PeProcess::GetExitCode() {
  std::optional<int> status = process_.GetExitCode();
  if (!status) return std::nullopt;
  const uint32_t status_code = static_cast<uint32_t>(*status);
  if (*status < 0 || exit_code_fd_ < 0) return status_code;
  // The runner's report, when it made one that agrees with its exit status.
  char text[16] = {};
  // Reads from offset 0 because ReportPeExitCode writes there; at most 15 bytes, which is enough
  // for any decimal uint32_t.
  ssize_t n = pread(exit_code_fd_, text, sizeof(text) - 1, 0);
  if (n <= 0) return status_code;
  std::string_view reported(text, static_cast<size_t>(n));
  while (!reported.empty() && (reported.back() == '\n' || reported.back() == ' ')) reported.remove_suffix(1);
  uint32_t full = 0;
  auto [end, ec] = std::from_chars(reported.data(), reported.data() + reported.size(), full);
  // The whole trimmed text must be a decimal number; "7x" or an empty report falls back to the
  // status.
  if (ec != std::errc() || end != reported.data() + reported.size() || reported.empty()) return status_code;
  if ((full & 0xFFu) != (status_code & 0xFFu)) return status_code;
  return full;
}

PeProcess LaunchPeProgram(const SealedProgramImage& image, const std::vector<std::string>& arguments,
                          PeLaunchError* error) {
  *error = PeLaunchError::kInvalidArgument;
  const int image_fd = PeLauncher::ImageFd(image);
  if (image_fd < 0) {
    errno = EBADF;
    return PeProcess();
  }
  for (const std::string& argument : arguments) {
    // A NUL byte would silently cut the argument short in the C string handed to the runner.
    if (argument.find('\0') != std::string::npos) {
      errno = EINVAL;
      return PeProcess();
    }
  }

  // What the system's loader checks before it creates anything.
  {
    // The mapping lives only in this block, so it is unmapped before the spawn.
    ReadOnlyMapping mapping(image_fd, static_cast<size_t>(image.size()));
    std::optional<installer::PeImage> pe = installer::PeImage::Parse(mapping.bytes());
    if (!pe) {
      *error = PeLaunchError::kBadFormat;
      errno = ENOEXEC;
      return PeProcess();
    }
    if (!IsRunnablePeMachine(pe->machine())) {
      *error = PeLaunchError::kMachineTypeMismatch;
      errno = ENOEXEC;
      return PeProcess();
    }
  }

  const std::string runner = GetPeRunnerPath().string();
  // Copies at 10 or above: if the image sat at 4 or the channel at 3, the first dup2 would close
  // the other's source before it was copied.
  ScopedFd program(fcntl(image_fd, F_DUPFD_CLOEXEC, kFirstHighDescriptor));
  // The parent keeps this descriptor to read the report; the child gets its own copy below.
  ScopedFd exit_code_channel(memfd_create("tavrix-exit-code", MFD_CLOEXEC));
  if (!program.is_valid() || !exit_code_channel.is_valid()) return PeProcess();
  ScopedFd exit_code_child(fcntl(exit_code_channel.get(), F_DUPFD_CLOEXEC, kFirstHighDescriptor));
  if (!exit_code_child.is_valid()) return PeProcess();

  std::vector<std::string> argv_storage;
  argv_storage.push_back(runner);
  // The runner opens the program by descriptor number in its own /proc/self, which is why the copy
  // must sit at kPeProgramDescriptor.
  argv_storage.push_back("/proc/self/fd/" + std::to_string(kPeProgramDescriptor));
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // For example "NAME=4"; the prefix "NAME=" is used to drop any inherited entry, so the runner
  // sees exactly one.
  const std::string exit_code_entry = std::string(kPeExitCodeFdVariable) + "=" + std::to_string(kExitCodeDescriptor);
  const std::string_view exit_code_prefix =
      std::string_view(exit_code_entry).substr(0, strlen(kPeExitCodeFdVariable) + 1);
  std::vector<char*> envp;
  // envp holds pointers into environ and exit_code_entry, so both must stay unchanged until
  // posix_spawn returns.
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::string_view(*entry).substr(0, exit_code_prefix.size()) == exit_code_prefix) continue;
    envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(exit_code_entry.c_str()));
  envp.push_back(nullptr);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    errno = ENOMEM;
    return PeProcess();
  }
  // No terminal: the program starts without a console (CREATE_NO_WINDOW).
  int rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on the copies; nothing else of ours passes.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), program.get(), kPeProgramDescriptor);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), exit_code_child.get(), kExitCodeDescriptor);
  // Closes descriptors 5 and up in the child, including the high copies and any inherited
  // descriptor that lacks close-on-exec.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), kExitCodeDescriptor + 1);
  if (rc == 0) rc = attributes.ResetSignals();
  if (rc != 0) {
    errno = rc;
    return PeProcess();
  }
  pid_t pid = -1;
  // runner is used as given; a bare name that was not found on PATH resolves against the working
  // directory.
  rc = posix_spawn(&pid, runner.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) {
    *error = PeLaunchError::kRunnerFailed;
    errno = rc;
    return PeProcess();
  }
  *error = PeLaunchError::kNone;
  // A pidfd makes the wait immune to pid reuse; without one the wait still
  // works on the pid of our own child.
  return PeLauncher::MakeProcess(Process(pid, posix::OpenPidfd(pid)), exit_code_channel.release());
}

// Runs inside the runner: parses the descriptor number from the variable and writes the code as
// decimal text at offset 0, without a newline; false when the variable is missing or malformed or
// the write is short.
bool ReportPeExitCode(uint32_t code) {
  const char* variable = getenv(kPeExitCodeFdVariable);
  if (!variable || !*variable) return false;
  int fd = -1;
  std::string_view text(variable);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0) return false;
  const std::string value = std::to_string(code);
  return pwrite(fd, value.data(), value.size(), 0) == static_cast<ssize_t>(value.size());
}

}  // namespace platform
