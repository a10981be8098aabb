// On Linux the same fact comes from the desktop, first answer wins:
//   1. TAVRIX_DEV_APPS_THEME ("dark" or "light"; the development override
//      that tests use; any other value counts as unknown);
//   2. $GTK_THEME, the user's explicit theme for GTK applications: a theme
//      whose variant is dark ("Adwaita:dark", "Adwaita-dark") reads as dark,
//      any other non-empty value as light;
//   3. GNOME's "color-scheme" setting, read with
//      `gsettings get org.gnome.desktop.interface color-scheme` when
//      gsettings is installed: 'prefer-dark' is dark, 'prefer-light' light,
//      'default' (no preference) goes on to the next source. The program
//      gets one second; one short-lived process is the whole cost;
//   4. "gtk-application-prefer-dark-theme" in the [Settings] group of
//      $XDG_CONFIG_HOME/gtk-4.0/settings.ini, then of gtk-3.0/settings.ini
//      (XDG_CONFIG_HOME defaults to ~/.config): 1 or true is dark, 0 or
//      false light;
//   5. otherwise unknown.

#include "platform/theme.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/dev_override.h"
#include "platform/mapped_file.h"

extern char** environ;

namespace platform {
namespace {

constexpr int kGsettingsTimeoutMs = 1000;
constexpr size_t kMaxGsettingsOutput = 256;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

std::optional<AppsTheme> FromGtkTheme() {
  std::string theme = base::ToLowerASCII(Env("GTK_THEME"));
  if (theme.empty()) return std::nullopt;
  return (base::EndsWith(theme, ":dark") || base::EndsWith(theme, "-dark")) ? AppsTheme::kDark : AppsTheme::kLight;
}

std::string FindExecutable(const std::string& name) {
  std::stringstream dirs(Env("PATH"));
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;  // the current directory is never searched
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The standard output of `gsettings get org.gnome.desktop.interface
// color-scheme`; nullopt when gsettings is missing, fails or does not answer
// in time (it is then killed).
std::optional<std::string> ReadGnomeColorScheme() {
  const std::string program = FindExecutable("gsettings");
  if (program.empty()) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {program.c_str(), "get", "org.gnome.desktop.interface", "color-scheme", nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }

  std::string output;
  bool complete = false;
  const int64_t deadline = NowMs() + kGsettingsTimeoutMs;
  while (output.size() <= kMaxGsettingsOutput) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[128];
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!complete) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::optional<AppsTheme> FromGnomeColorScheme() {
  std::optional<std::string> output = ReadGnomeColorScheme();
  if (!output) return std::nullopt;
  std::string_view value = base::TrimWhitespaceASCII(*output);
  if (value == "'prefer-dark'") return AppsTheme::kDark;
  if (value == "'prefer-light'") return AppsTheme::kLight;
  return std::nullopt;  // 'default': no preference
}

// "gtk-application-prefer-dark-theme" in the [Settings] group of a GTK
// settings file.
std::optional<AppsTheme> FromGtkSettingsFile(const base::FilePath& path) {
  std::string text;
  // The user's own file, but a pipe there must not stall the run.
  if (!ReadRegularFile(path, &text, 1 << 20)) return std::nullopt;
  std::stringstream lines(text);
  std::string line;
  bool in_settings = false;
  while (std::getline(lines, line)) {
    std::string_view trimmed = base::TrimWhitespaceASCII(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      in_settings = trimmed == "[Settings]";
      continue;
    }
    size_t eq = trimmed.find('=');
    if (!in_settings || eq == std::string_view::npos) continue;
    if (base::TrimWhitespaceASCII(trimmed.substr(0, eq)) != "gtk-application-prefer-dark-theme") continue;
    std::string value = base::ToLowerASCII(base::TrimWhitespaceASCII(trimmed.substr(eq + 1)));
    if (value == "1" || value == "true") return AppsTheme::kDark;
    if (value == "0" || value == "false") return AppsTheme::kLight;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<AppsTheme> FromGtkSettings() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    std::string home = Env("HOME");
    if (home.empty()) return std::nullopt;
    config = home + "/.config";
  }
  for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
    if (std::optional<AppsTheme> theme = FromGtkSettingsFile(base::FilePath(config) / version / "settings.ini")) {
      return theme;
    }
  }
  return std::nullopt;
}

}  // namespace

AppsTheme GetAppsThemePreference() {
  if (std::optional<std::string> forced = GetDevOverride("APPS_THEME")) {
    if (*forced == "dark") return AppsTheme::kDark;
    if (*forced == "light") return AppsTheme::kLight;
    return AppsTheme::kUnknown;
  }
  if (std::optional<AppsTheme> theme = FromGtkTheme()) return *theme;
  if (std::optional<AppsTheme> theme = FromGnomeColorScheme()) return *theme;
  if (std::optional<AppsTheme> theme = FromGtkSettings()) return *theme;
  return AppsTheme::kUnknown;
}

}  // namespace platform
