#include "support/default_browser_helper.h"

#include "base/strings.h"
#include "cmdline/command_line.h"
#include "platform/default_browser.h"
#include "platform/exit_code.h"
#include "platform/process.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace installer::win10_default_browser {
namespace {

constexpr char kSafeCheckFn[] =
    "installer::win10_default_browser::(anonymous namespace)::IsInternalInterfaceAvailableSafeCheck";
constexpr char kFailedPrefix[] = "Failed to check Win10 internal interface availability: ";
// The desktop tool gets less than the parent's limit, so a slow desktop
// yields an answer ("not available") rather than a killed child.
constexpr int kProbeTimeoutMs = 2000;

bool IsInternalInterfaceAvailableSafeCheck() {
  if (IsKnownGoodWin10Build()) return true;
  return RunInterfaceCheckChild(InterfaceCheckChild{});
}

}  // namespace

bool HandleCheckTheInterfaceCommand(int* exit_code) {
  if (!lite_installer::CommandLine::ForCurrentProcess().HasSwitch(kCheckTheInterfaceSwitch)) return false;
  *exit_code = IsInternalInterfaceAvailable() ? kInterfaceAvailableExitCode : kInterfaceNotAvailableExitCode;
  return true;
}

bool IsInternalInterfaceAvailable() {
  return platform::DesktopAllowsDefaultBrowserChange(kBrowserDesktopFile, kProbeTimeoutMs);
}

bool IsKnownGoodWin10Build(const platform::WindowsRelease& release) {
  return release.build > 17703 || (release.build == 17134 && release.ubr > 318);
}

bool IsKnownGoodWin10Build() { return IsKnownGoodWin10Build(CurrentWindowsRelease()); }

bool CanSetDefaultBrowserFor(int windows_version_index, const platform::WindowsRelease& release,
                             bool (*safe_check)()) {
  if (windows_version_index < kWindowsVersionIndexWin8 || IsKnownGoodWin10Build(release)) return true;
  if (windows_version_index > kWindowsVersionIndexWin81) return safe_check();
  return false;
}

bool CanSetDefaultBrowser() {
  return CanSetDefaultBrowserFor(WindowsVersionIndex(), CurrentWindowsRelease(), &IsInternalInterfaceAvailableSafeCheck);
}

bool RunInterfaceCheckChild(const InterfaceCheckChild& child) {
  base::FilePath program = child.program.empty() ? platform::GetOwnExecutablePath() : child.program;
  if (program.empty() || !base::PathExists(program)) {
    TPLOG(ERROR, kSafeCheckFn) << kFailedPrefix << "can't get installer exe path.";
    return false;
  }

  platform::LaunchOptions options;
  options.argv.push_back(program.string());
  options.argv.insert(options.argv.end(), child.leading_args.begin(), child.leading_args.end());
  options.argv.push_back(std::string("--") + kCheckTheInterfaceSwitch);
  options.set_environment = child.environment;
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid()) {
    lite_installer::CommandLine command_line;
    command_line.set_program(base::PathToUTF16(program));
    command_line.AppendSwitch(kCheckTheInterfaceSwitch);
    TPLOG(ERROR, kSafeCheckFn) << kFailedPrefix << "can't run installer: " << command_line.GetCommandLineString();
    return false;
  }

  std::optional<int> exit_code = process.WaitForExit(child.timeout_ms);
  if (!exit_code) {
    // Killed by a signal: POSIX cannot hand the child an exit code of 22.
    // Reaping it right away takes no time after the kill and leaves no
    // zombie behind.
    process.Terminate();
    process.WaitForExit(1000);
    TPLOG(ERROR, kSafeCheckFn) << "Failed to check Win10 internal interface availability, "
                               << " installer was terminated by timeout.";
    return false;
  }
  int code = *exit_code;
  if (code < 0) {
    TPLOG(ERROR, kSafeCheckFn) << "Failed to check Win10 internal interface availability,"
                               << " ret code: " << code << ", installer crashed";
    return false;
  }
  if (platform::SameExitCode(code, kInterfaceAvailableExitCode) ||
      platform::SameExitCode(code, kInterfaceNotAvailableExitCode)) {
    bool available = platform::SameExitCode(code, kInterfaceAvailableExitCode);
    TLOG(INFO, kSafeCheckFn) << "Successfuly checked Win10 internal interface availability: "
                             << "availability: " << (available ? 1 : 0);
    return available;
  }
  TPLOG(ERROR, kSafeCheckFn) << "Failed to check Win10 internal interface availability, unknown ret code: " << code;
  return false;
}

}  // namespace installer::win10_default_browser
