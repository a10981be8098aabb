// The master's elevation entry points: Installer::NeedStartThisProcessAsAdmin
// (every reason it answers false is logged) and
// Installer::StartElevatedInstaller (the elevated copy started through the
// system's elevation prompt and kept waiting for the archive).
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "pipeline/elevated_process_holder.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer.h"
#include "platform/account_groups.h"
#include "platform/elevation.h"
#include "platform/process.h"
#include "stats/install_events.h"
#include "support/file_logger.h"
#include "support/logging.h"
#include "support/uac_util.h"
#include "support/windows_version.h"

namespace {

// Setup commands that never run elevated, in the order they are tested.
constexpr const char* kNonInstallSwitches[] = {
    "update-setup-exe",
    "show-eula",
    "configure-user-settings",
    "register-dev-chrome",
    "register-browser-browser",
    "rename-browser-exe",
    "on-os-upgrade",
    "fake-rename-tavrix-internet",
    "patch",
    "reenable-autoupdates",
    "simulate-crash",
    "delete-old-versions",
    "set-as-default-browser",
    "set-as-default-browser-dll",
    "pttw1",
    "pwattw1",
    "pttw0",
};

// Whether this process runs with administrator rights now (IsUserAnAdmin):
// here, as the superuser.
bool RunsAsAdministrator() {
  platform::ProcessAccount account;
  return platform::GetProcessAccount(platform::GetCurrentProcessId(), &account) == platform::AccountQuery::kOk &&
         account.uid == 0;
}

// The printed parameters as the launched program receives them: split by
// the system's rules, the leading empty program dropped.
std::vector<std::string> ArgumentsOf(const lite_installer::CommandLine& parameters) {
  std::vector<std::u16string> split = lite_installer::SplitCommandLine(parameters.GetCommandLineString());
  std::vector<std::string> arguments;
  for (size_t i = 1; i < split.size(); ++i) arguments.push_back(base::UTF16ToUTF8(split[i]));
  return arguments;
}

}  // namespace

bool Installer::NeedStartThisProcessAsAdmin() {
  constexpr char kFn[] = "Installer::NeedStartThisProcessAsAdmin";
  const lite_installer::CommandLine& command_line = lite_installer::CommandLine::ForCurrentProcess();
  if (!InstallUACUtil::IsUserAnAdminGroup(platform::GetCurrentProcessId())) {
    TLOG(INFO, kFn) << "User is not in admin group.";
    return false;
  }
  if (WindowsVersionIndex() < kWindowsVersionIndexVista) {
    TLOG(INFO, kFn) << "Windows version is not suitable for elevated restart.";
    return false;
  }
  for (const char* name : kNonInstallSwitches) {
    if (command_line.HasSwitch(name)) {
      TLOG(INFO, kFn) << "Found non install-switch:" << name;
      return false;
    }
  }
  if (command_line.HasSwitch("run-as-admin")) {
    TLOG(INFO, kFn) << "Run-as-admin functionality is already enabled.";
    return false;
  }
  if (command_line.HasSwitch("silent") && !command_line.HasSwitch("uac-enabled") && !RunsAsAdministrator()) {
    TLOG(INFO, kFn) << "Elevated run is necessary but silent instalation is requested - UAC will not be shown.";
    return false;
  }
  // The superuser has every right already: a prompt would ask for nothing.
  if (RunsAsAdministrator()) {
    TLOG(INFO, kFn) << "Already running with administrator rights.";
    return false;
  }
  return true;
}

bool Installer::StartElevatedInstaller() {
  constexpr char kFn[] = "Installer::StartElevatedInstaller";
  lite_installer::CommandLine parameters = lite_installer::CommandLine::ForCurrentProcess();
  parameters.set_program(u"");
  parameters.AppendSwitch("run-as-admin");
  parameters.AppendSwitchASCII("parent-installer-process-id", std::to_string(platform::GetCurrentProcessId()));
  const lite_installer::CommandLine setup = BuildSetupCommandLine(base::FilePath("fake_browser_arc"), false);
  parameters.AppendSwitchNative("setup-cmd-line", setup.GetCommandLineString());

  // A new holder replaces (and so withdraws) any earlier one.
  holder_.reset();
  holder_ = ElevatedProcessHolder::Create();
  if (!holder_) {
    TPLOG(ERROR, kFn) << "Cannot create the objects shared with the elevated installer.";
  }

  platform::ElevationOutcome outcome = platform::ElevationOutcome::kFailed;
  std::unique_ptr<platform::ElevatedProcess> process;
  const uint32_t anchor = CreatePromptAnchorWindow(false);
  if (holder_) {
    platform::ElevationHandOver hand_over;
    hand_over.log_path = corupdater::GetLogFilePath();
    hand_over.environment = platform::DevelopmentEnvironment();
    process = platform::ElevatedProcess::Start(platform::GetOwnExecutablePath(), ArgumentsOf(parameters), hand_over,
                                               &outcome);
  }
  if (process) {
    holder_->Attach(std::move(process), anchor);
    return true;
  }
  if (outcome == platform::ElevationOutcome::kDeclined) {
    TLOG(INFO, kFn) << "The elevation prompt was declined.";
  } else if (holder_) {
    TPLOG(ERROR, kFn) << "The elevated installer could not be started.";
  }
  stats_->SendDialogEvent(installer::DialogEvent("clicked_button", u"uac_declined"));
  holder_.reset();
  uac_declined_ = outcome == platform::ElevationOutcome::kDeclined;
  return false;
}
