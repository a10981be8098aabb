// On Linux the answer comes from the desktop's own tool: xdg-settings must
// be on PATH and `xdg-settings check default-web-browser <desktop file>`
// must end with exit code 0 within the time given (exit 0 means the desktop
// could answer the question, whatever the answer, so it can also be told to
// change it). The development override TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE
// = "available" or "unavailable" replaces the probe.

#include "platform/default_browser.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/dev_override.h"

extern char** environ;

namespace platform {
namespace {

// The probe's outcome, read from the tool's exit status; a tool that does
// not end in time is killed and counts as "cannot".
bool RunCheck(std::string desktop_file, int timeout_ms) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The child copy's own output stays clean: the tool's answer ("yes"/"no")
  // and its complaints go nowhere.
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = "xdg-settings", verb = "check", property = "default-web-browser";
  char* argv[] = {program.data(), verb.data(), property.data(), desktop_file.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool DesktopAllowsDefaultBrowserChange(std::string_view desktop_file, int timeout_ms) {
  if (std::optional<std::string> value = GetDevOverride("DEFAULT_BROWSER_INTERFACE")) {
    if (*value == "available") return true;
    if (*value == "unavailable") return false;
  }
  return RunCheck(std::string(desktop_file), timeout_ms);
}

}  // namespace platform
