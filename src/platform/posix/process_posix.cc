#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/posix/shared_memory.h"

#include "platform/posix/spawn_util.h"

extern char** environ;

namespace platform {
namespace {

using posix::OpenPidfd;
using posix::SpawnAttributes;
using posix::SpawnFileActions;

using posix::ScopedFd;

// The text of either strerror_r flavour: the GNU one returns the message
// (possibly not in `buffer`), the XSI one fills `buffer` and returns 0.
[[maybe_unused]] std::string StrerrorResult(const char* message, const char* /*buffer*/) {
  return message ? message : "";
}
[[maybe_unused]] std::string StrerrorResult(int rc, const char* buffer) { return rc == 0 ? buffer : ""; }

bool IsKnownErrorCode(int code) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrordesc_np(code) != nullptr;
#else
  return true;  // the XSI flavour reports unknown codes itself
#endif
}

// Runs `fn` with the calling thread switched to the "C" locale, so system
// messages come in English whatever locale the process chose.
template <typename Fn>
auto WithCLocale(Fn fn) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
  auto result = fn();
  if (previous) uselocale(previous);
  return result;
}

int StatusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The child's environment: ours, less the removed names, with the set ones
// replaced or added. Empty optional when a name or value cannot be passed.
std::optional<std::vector<std::string>> BuildEnvironment(const LaunchOptions& options) {
  for (const auto& [name, value] : options.set_environment) {
    if (name.empty() || name.find('=') != std::string::npos || HasNul(name) || HasNul(value)) return std::nullopt;
  }
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    auto matches = [&](const std::string& other) { return other == name; };
    if (std::any_of(options.unset_environment.begin(), options.unset_environment.end(), matches)) continue;
    if (options.set_environment.count(std::string(name))) continue;
    result.emplace_back(text);
  }
  for (const auto& [name, value] : options.set_environment) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(gettid()); }

base::FilePath GetOwnExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return base::FilePath();
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return base::FilePath(buffer);
    }
    if (buffer.size() >= (1u << 20)) return base::FilePath();
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> GetOwnArguments() {
  std::vector<std::string> arguments;
  ScopedFd fd(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!fd.is_valid()) return arguments;
  std::string contents;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    contents.append(chunk, static_cast<size_t>(n));
  }
  // Each argument ends with a NUL; an empty argument is an empty field.
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\0', start);
    if (end == std::string::npos) end = contents.size();
    arguments.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

int GetLastSystemError() { return errno; }

void SetLastSystemError(int code) { errno = code; }

std::string SystemErrorMessage(uint32_t code) {
  if (code > static_cast<uint32_t>(INT32_MAX)) return std::string();
  int error = static_cast<int>(code);
  if (!IsKnownErrorCode(error)) return std::string();
  int saved = errno;
  std::string message = WithCLocale([error] {
    char buffer[1024] = {};
    return StrerrorResult(strerror_r(error, buffer, sizeof buffer), buffer);
  });
  errno = saved;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      exit_code_(std::exchange(other.exit_code_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Process old(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    exit_code_ = std::exchange(other.exit_code_, 0);
  }
  return *this;
}

Process::~Process() {
  if (pidfd_ >= 0) {
    int saved = errno;
    close(pidfd_);
    errno = saved;
  }
}

bool Process::Wait(int timeout_ms) {
  if (!IsValid()) {
    errno = ECHILD;
    return false;
  }
  if (reaped_) return true;
  const int64_t deadline = timeout_ms >= 0 ? MonotonicMs() + timeout_ms : -1;
  if (pidfd_ >= 0) {
    // The pidfd turns readable when the child ends, also when the system
    // reaps it on its own (this process ignoring SIGCHLD).
    for (;;) {
      int wait_ms = -1;
      if (deadline >= 0) wait_ms = static_cast<int>(std::clamp<int64_t>(deadline - MonotonicMs(), 0, INT32_MAX));
      pollfd entry = {pidfd_, POLLIN, 0};
      int rc = poll(&entry, 1, wait_ms);
      if (rc > 0) return true;
      if (rc == 0) {
        errno = ETIMEDOUT;
        return false;
      }
      if (errno != EINTR) return false;
    }
  }
  // No pidfd (an older kernel): wait for the end without collecting the
  // status (WNOWAIT), polling with short sleeps when the wait is timed.
  int64_t pause_ms = 1;
  for (;;) {
    siginfo_t info = {};
    const int rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (deadline >= 0 ? WNOHANG : 0));
    if (rc == 0 && info.si_pid == pid_) return true;
    if (rc != 0 && errno != EINTR) return false;
    if (rc != 0 || deadline < 0) continue;
    const int64_t remaining = deadline - MonotonicMs();
    if (remaining <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pause_ms, remaining)));
    pause_ms = std::min<int64_t>(pause_ms * 2, 20);
  }
}

std::optional<int> Process::GetExitCode() {
  if (!IsValid()) {
    errno = ECHILD;
    return std::nullopt;
  }
  if (reaped_) return exit_code_;
  int status = 0;
  for (;;) {
    const pid_t rc = waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) break;
    if (rc == 0) {
      errno = EAGAIN;  // still running
      return std::nullopt;
    }
    if (errno != EINTR) return std::nullopt;
  }
  reaped_ = true;
  exit_code_ = StatusToExitCode(status);
  return exit_code_;
}

std::optional<int> Process::WaitForExit(int timeout_ms) {
  if (!Wait(timeout_ms)) return std::nullopt;
  return GetExitCode();
}

bool Process::Terminate() {
  if (!IsValid() || reaped_) {
    // After the wait the id may already name another process.
    errno = ESRCH;
    return false;
  }
#ifdef SYS_pidfd_send_signal
  if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
#endif
  return kill(pid_, SIGKILL) == 0;
}

Process LaunchProcess(const LaunchOptions& options) {
  if (options.argv.empty() || options.argv[0].empty() ||
      std::any_of(options.argv.begin(), options.argv.end(), HasNul) ||
      HasNul(options.working_directory.string())) {
    errno = EINVAL;
    return Process();
  }
  std::optional<std::vector<std::string>> environment = BuildEnvironment(options);
  if (!environment) {
    errno = EINVAL;
    return Process();
  }

  // The child changes directory before it executes the program, so a
  // relative program name is fixed against our directory first.
  std::string program = options.argv[0];
  if (program.front() != '/' && !options.working_directory.empty()) {
    std::error_code error;
    base::FilePath absolute = std::filesystem::absolute(program, error);
    if (error) {
      errno = error.value();
      return Process();
    }
    program = absolute.string();
  }

  std::vector<char*> argv;
  for (const std::string& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    errno = ENOMEM;
    return Process();
  }
  int rc = 0;
  if (!options.working_directory.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory.c_str());
  }
  // Only 0, 1 and 2 reach the child, whatever flags our other descriptors
  // carry (a descriptor opened by a library without close-on-exec would
  // otherwise leak into every program we start).
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // Signals start at their defaults, none blocked: an ignored SIGPIPE or a
  // blocked SIGTERM of ours is no business of the child.
  if (rc == 0) rc = attributes.ResetSignals();
  if (rc != 0) {
    errno = rc;
    return Process();
  }

  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) {
    errno = rc;
    return Process();
  }
  return Process(pid, OpenPidfd(pid));
}

bool ProcessExists(uint32_t pid) {
  // 0 and negative ids would address process groups, not a process.
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  int saved = errno;
  bool exists = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  errno = saved;
  return exists;
}

}  // namespace platform
