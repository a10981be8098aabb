#include "ui/dialog_actions.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/strings.h"
#include "platform/dev_override.h"
#include "platform/pe_runner.h"
#include "platform/process.h"
#include "support/existing_install.h"
#include "support/logging.h"
#include "support/open_url_guard.h"

namespace lite_installer {

namespace {

constexpr char kOpenUrlFunction[] = "lite_installer::SystemDialogActionRunner::OpenUrl";
constexpr char kStartBrowserFunction[] = "lite_installer::SystemDialogActionRunner::StartInstalledBrowser";
constexpr char kBrowserExecutable[] = "browser.exe";
// How long the short-lived shell that detaches the program may take.
constexpr int kDetachWaitMs = 5000;

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  using std::filesystem::perms;
  return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

base::FilePath FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const std::string& dir : base::SplitString(path, ':')) {
    if (dir.empty()) continue;  // the current directory is never searched
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (candidate.is_absolute() && IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// Starts `argv` detached from this process: a shell starts it in the
// background with no terminal and ends at once, so the program belongs to
// the system, never waits on us and never becomes our zombie. The arguments
// reach the program as they are ("$0" "$@"), never parsed by the shell.
bool StartDetached(const std::vector<std::string>& argv) {
  platform::LaunchOptions options;
  options.argv = {"/bin/sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  platform::Process shell = platform::LaunchProcess(options);
  if (!shell.IsValid()) return false;
  const std::optional<int> code = shell.WaitForExit(kDetachWaitMs);
  if (!code) shell.Terminate();
  return code && *code == 0;
}

}  // namespace

bool RunDialogAction(const DialogAction& action, DialogActionRunner& runner) {
  switch (action.type) {
    case DialogActionType::kNone:
      return true;
    case DialogActionType::kOpenUrl:
      return runner.OpenUrl(action.url);
    case DialogActionType::kStartInstalledBrowser:
      return runner.StartInstalledBrowser();
  }
  return false;
}

bool IsOpenableUrl(std::string_view url) {
  const std::string lower = base::ToLowerASCII(url);
  size_t host_start = 0;
  if (base::StartsWith(lower, "https://")) {
    host_start = 8;
  } else if (base::StartsWith(lower, "http://")) {
    host_start = 7;
  } else {
    return false;
  }
  if (host_start >= url.size() || url[host_start] == '/' || url[host_start] == '?' || url[host_start] == '#') {
    return false;
  }
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

base::FilePath SystemDialogActionRunner::FindUrlOpener() {
  if (std::optional<std::string> opener = platform::GetDevOverride("URL_OPENER"); opener && !opener->empty()) {
    // The program starts detached, so a missing one must be caught here.
    return IsExecutableFile(*opener) ? base::FilePath(*opener) : base::FilePath();
  }
  return FindInPath("xdg-open");
}

bool SystemDialogActionRunner::OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    TLOG(ERROR, kOpenUrlFunction) << "Refused to open a URL that is not a web address: " << url;
    return false;
  }
  const base::FilePath opener = FindUrlOpener();
  if (opener.empty()) {
    TLOG(ERROR, kOpenUrlFunction) << "No URL opener (xdg-open) found to open " << url;
    return false;
  }
  installer::OpenUrlFault fault;
  const bool opened = installer::GuardedOpenUrl<bool>(
      [&](installer::OpenUrlFault*) {
        return StartDetached({opener.string(), url});
      },
      &fault, false);
  if (!opened) {
    if (fault.code != 0) {
      TLOG(ERROR, kOpenUrlFunction) << "Failed to open " << url << ": " << installer::DescribeOpenUrlFault(fault);
    } else {
      TPLOG(ERROR, kOpenUrlFunction) << "Failed to open " << url;
    }
  }
  return opened;
}

bool SystemDialogActionRunner::StartInstalledBrowser() {
  base::FilePath dir = FindExistingInstallDir(/*system_level=*/false);
  if (dir.empty()) dir = FindExistingInstallDir(/*system_level=*/true);
  if (dir.empty()) {
    TLOG(ERROR, kStartBrowserFunction) << "No installed browser found";
    return false;
  }
  const base::FilePath browser = dir / kBrowserExecutable;
  if (!std::filesystem::is_regular_file(browser)) {
    TLOG(ERROR, kStartBrowserFunction) << "No browser program at " << browser;
    return false;
  }
  // The program starts detached, so its own failure would go unseen: the
  // runner must be there before anything is started.
  const base::FilePath runner = platform::GetPeRunnerPath();
  if (!IsExecutableFile(runner)) {
    TLOG(ERROR, kStartBrowserFunction) << "No program runner " << runner << " to start " << browser;
    return false;
  }
  if (!StartDetached({runner.string(), browser.string()})) {
    TPLOG(ERROR, kStartBrowserFunction) << "Failed to start " << browser;
    return false;
  }
  return true;
}

}  // namespace lite_installer
