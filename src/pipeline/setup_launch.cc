/*
 * Formats setup exit codes, seals the downloaded archive, builds setup's command line, and starts
 * and waits for the sealed copy. Seal captures a SealedProgramImage from the archive path.
 * BuildSetupCommandLine copies the installer's own command line, sets the archive as its program
 * and appends switches drawn from the Installer's state. RunModule adds "source=lite" and prints
 * that line as text. RunModuleAndWait splits the text again, checks that the program is still the
 * archive's path, launches the sealed image with the remaining arguments, waits without a time-out
 * and stores the exit code.
 */
#include "pipeline/setup_launch.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "cmdline/command_line.h"
#include "cmdline/install_modes.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "pipeline/async_install_tasks.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer.h"
#include "pipeline/installer_delegate.h"
#include "platform/process.h"
#include "support/logging.h"

namespace lite_installer {
namespace {

// Names of the high byte of a setup exit code.
constexpr struct {
  uint32_t key;
  const char* name;
} kSetupExitCodeNames[] = {
    {0, "SUCCESS_EXIT_CODE"},
    {1, "GENERIC_ERROR"},
    {101, "GENERIC_INITIALIZATION_FAILURE"},
    {105, "COMMAND_STRING_OVERFLOW"},
    {107, "WAIT_FOR_PROCESS_FAILED"},
    {108, "PATH_STRING_OVERFLOW"},
    {109, "UNABLE_TO_GET_WORK_DIRECTORY"},
    {110, "UNABLE_TO_FIND_REGISTRY_KEY"},
    {111, "PATCH_NOT_FOR_INSTALLED_VERSION"},
    {112, "UNABLE_TO_EXTRACT_CHROME_ARCHIVE"},
    {115, "UNABLE_TO_EXTRACT_SETUP_EXE"},
    {116, "UNABLE_TO_EXTRACT_SETUP"},
    {117, "UNABLE_TO_SET_DIRECTORY_ACL"},
    // A high byte never reaches these two.
    {512, "FAILED_TO_CREATE_INSTALLER_MUTEX"},
    {513, "ANOTHER_INSTALLER_RUNNING"},
};

}  // namespace

// The high byte picks the name and the low 24 bits become the detail. For example, (101 << 24) | 5
// gives "GENERIC_INITIALIZATION_FAILURE(101); error: 5", and a plain 7 has high byte 0, so it
// gives "SUCCESS_EXIT_CODE(0); error: 7", as the end-to-end logs expect.
std::string FormatSetupExitCode(uint32_t code) {
  const uint32_t key = code >> 24;
  const uint32_t detail = code & 0xFFFFFFu;
  std::string text;
  for (const auto& entry : kSetupExitCodeNames) {
    if (entry.key == key) {
      text = std::string(entry.name) + "(" + std::to_string(key) + ")";
      break;
    }
  }
  // A high byte with no entry falls back to its number: 0x02000003 gives "Exit code: 2; error: 3".
  if (text.empty()) text = "Exit code: " + std::to_string(key);
  return text + "; error: " + std::to_string(detail);
}

std::unique_ptr<SealedSetupArchive> SealedSetupArchive::Seal(const base::FilePath& archive_path) {
  constexpr char kFn[] = "lite_installer::SealedSetupArchive::Seal";
  platform::SealedProgramImage image = platform::SealedProgramImage::Capture(archive_path);
  if (!image.IsValid()) {
    // The system error is saved before logging and restored afterwards, so the log call cannot
    // replace the error a caller reads after a nullptr return.
    const int error = platform::GetLastSystemError();
    TPLOG(ERROR, kFn) << "Cannot seal a copy of " << archive_path;
    platform::SetLastSystemError(error);
    return nullptr;
  }
  TLOG(INFO, kFn) << "Sealed copy of " << archive_path << " (" << image.size() << " bytes)";
  return std::unique_ptr<SealedSetupArchive>(new SealedSetupArchive(std::move(image)));
}

}  // namespace lite_installer

// The line starts as a copy of the installer's own command line, so switches the user passed, such
// as --unrelated-switch in the end-to-end test, reach setup unchanged.
lite_installer::CommandLine Installer::BuildSetupCommandLine(const base::FilePath& archive_path,
                                                             bool with_installer_data) {
  using lite_installer::CommandLine;
  CommandLine command_line = CommandLine::ForCurrentProcess();
  command_line.set_program(base::PathToUTF16(archive_path));

  // 1-4: the window for progress messages ("0" without one).
  const uint32_t hwnd = delegate_ ? delegate_->GetWindowHandle() : 0;
  if (uac_declined_) command_line.AppendSwitch("disable-uac");
  // This switch is always present; without a delegate its value is "0".
  command_line.AppendSwitchASCII("progress-window", std::to_string(hwnd));
  command_line.AppendSwitch("verbose-logging");
  // 5-6: the brand and the distribution parameters' JSON file.
  command_line.AppendSwitchASCII("brand-name", brand_ ? brand_->brand_name() : std::string());
  // distr-info-file is added only when there are params and their JSON path is non-empty.
  if (params_ && !params_->json_path().empty()) {
    command_line.AppendSwitchNative("distr-info-file", base::UTF8ToUTF16(params_->json_path()));
  }
  // 7: the user's choices.
  command_line.SetOrRemoveSwitch(make_default_, "make-browser-default-after-import");
  command_line.SetOrRemoveSwitch(send_statistics_, "send-statistics");
  command_line.SetOrRemoveSwitch(!install_zupin_, "disablezupin");
  // 8: when Install was pressed and when installation was confirmed.
  if (!ok_button_time_.is_null()) {
    command_line.AppendSwitchASCII("ok-button-pressed-time", std::to_string(ok_button_time_.ToInternalValue()));
  }
  if (!install_start_time_.is_null()) {
    command_line.AppendSwitchASCII("install-start-time-no-uac", std::to_string(install_start_time_.ToInternalValue()));
  }
  // 9: the AB-test seed file.
  if (!abt_config_path_.empty()) {
    command_line.AppendSwitchNative("abt-config-resource-file", base::PathToUTF16(abt_config_path_));
  }
  // 10: the installer-data files and the packages.
  if (with_installer_data) {
    command_line.AppendSwitchNative("installerdata", base::PathToUTF16(installer_data_path_));
    command_line.AppendSwitchNative("clids-file", base::PathToUTF16(clids_file_path_));
    if (!website_icon_path_.empty()) {
      command_line.AppendSwitchNative("tavrix-website-icon-file", base::PathToUTF16(website_icon_path_));
    }
    if (brand_ && brand_->brand_package_extracted()) {
      // When the built-in brand package was extracted, its path replaces any --brand-package given
      // to the installer; the end-to-end test checks this.
      command_line.AppendSwitchNative("brand-package", brand_->brand_package_path());
    }
    if (brand_ && brand_->partner_package_extracted()) {
      command_line.AppendSwitchNative("partner-package", brand_->partner_package_path());
    }
    if (!override_partner_package_.empty()) {
      command_line.AppendSwitchNative("override-partner-package", base::PathToUTF16(override_partner_package_));
    }
  }
  // 11: elevation left to the browser.
  std::optional<std::u16string> uac_param;
  std::string value;
  // If the params have no "uac" value, uac_param stays nullopt. UacMode then reads the installer's
  // own command line, not the one being built.
  if (params_ && params_->GetValue("uac", &value)) uac_param = base::UTF8ToUTF16(value);
  const bool first_screen_off = params_ && IsFirstScreenOff(brand_, *params_);
  if (lite_installer::UacMode(CommandLine::ForCurrentProcess(), uac_param, first_screen_off) ==
      lite_installer::kUacModeAtBrowserStart) {
    command_line.AppendSwitch("show-uac-at-browser-start");
  }
  // 12-13.
  if (params_ && params_->GetValue("uts2", &value) && value == "1") command_line.AppendSwitch("use-task-scheduler2");
  if (IsDefaultBrowserUiEnabled(brand_, params_)) command_line.AppendSwitch("enable-default-browser-ui");
  // 14: the existing-installation kind.
  const std::u16string browser_present = stats_->GetParam(installer::kStatParamBrowserPresent);
  if (!browser_present.empty()) command_line.AppendSwitchNative("browser-present", browser_present);
  // 15-16: identities for statistics.
  if (brand_ && !brand_->brand_id().empty()) command_line.AppendSwitchASCII("installer-brand-id", brand_->brand_id());
  if (brand_ && !brand_->partner_id().empty()) {
    command_line.AppendSwitchASCII("installer-partner-id", brand_->partner_id());
  }
  if (!test_ids_.empty()) {
    std::string joined;
    // The test ids are joined with ";" and no leading separator, so {"a", "b"} gives "a;b".
    for (const std::string& id : test_ids_) joined += (joined.empty() ? "" : ";") + id;
    command_line.AppendSwitchASCII("testids", joined);
  }
  // 17: the side-download files (reserved even when their download has not
  // finished or failed), and no second browser launch after a failed run.
  if (tasks()) {
    tasks()->AppendSetupSwitches(&command_line);
    if (!launch_browser_ && !command_line.HasSwitch("do-not-launch-browser")) {
      command_line.AppendSwitch("do-not-launch-browser");
    }
  }
  return command_line;
}

// RunModule edits a copy, so the caller's command line stays as it was. The program is reset to
// the sealed archive's path, which RunModuleAndWait compares against. The result goes into
// exit_code_.
bool Installer::RunModule(const lite_installer::SealedSetupArchive& archive,
                          const lite_installer::CommandLine& command_line) {
  lite_installer::CommandLine copy = command_line;
  copy.set_program(base::PathToUTF16(archive.archive_path()));
  copy.AppendSwitchASCII("source", "lite");
  return RunModuleAndWait(archive, copy.GetCommandLineString(), &exit_code_);
}

bool Installer::RunModuleAndWait(const lite_installer::SealedSetupArchive& archive, const std::u16string& command_line,
                                 int* exit_code) {
  constexpr char kFn[] = "Installer::RunModuleAndWait";
  TLOG(INFO, kFn) << "Run: " << command_line;
  *exit_code = kExitCodeInitial;

  // The sealed copy runs; the text gives its arguments. Its program must
  // read back as the archive's path exactly, else setup would be told of
  // another file than the one that runs.
  const std::vector<std::u16string> arguments = lite_installer::SplitCommandLine(command_line);
  // The split text must name exactly the sealed archive as its program. With a temp folder named
  // a" b, the path reads back differently, so the run stops here before anything is launched.
  if (arguments.empty() || base::PathFromUTF16(arguments[0]) != archive.archive_path()) {
    TLOG(ERROR, kFn) << "The setup program's path cannot be written on a command line: " << archive.archive_path();
    return false;
  }
  std::vector<std::string> setup_arguments;
  for (size_t i = 1; i < arguments.size(); ++i) setup_arguments.push_back(base::UTF16ToUTF8(arguments[i]));
  // launch_error starts as kInvalidArgument so it has a defined value whatever the launcher
  // reports. Only kMachineTypeMismatch is mapped to a shared error.
  platform::PeLaunchError launch_error = platform::PeLaunchError::kInvalidArgument;
  platform::PeProcess process = platform::LaunchPeProgram(archive.image(), setup_arguments, &launch_error);
  if (!process.IsValid()) {
    // This uses the same save and restore of the system error around the log call as Seal does.
    const int error = platform::GetLastSystemError();
    if (launch_error == platform::PeLaunchError::kMachineTypeMismatch) SetSharedError(kErrorMachineTypeMismatch);
    platform::SetLastSystemError(error);
    TPLOG(ERROR, kFn) << "Create process failed.";
    return false;
  }
  // setup_started_ becomes true only once a valid process exists. The cancel button is hidden at
  // this point because a stop request cannot interrupt setup.
  setup_started_ = true;
  TLOG(INFO, kFn) << "Process created: " << process.pid();
  if (delegate_) {
    delegate_->SetProgress(40);
    delegate_->HideCancelButton();
  }
  TLOG(INFO, kFn) << "Wait for process finish.";

  // No time-out: setup runs as long as it needs, and a stop request cannot
  // interrupt it.
  if (!process.Wait()) {
    TPLOG(ERROR, kFn) << "Wait process failed.";
    return false;
  }
  // A code that cannot be read leaves the initial one, and the run fails.
  const std::optional<uint32_t> read = process.GetExitCode();
  if (read) {
    *exit_code = static_cast<int>(*read);
  } else {
    TPLOG(ERROR, kFn) << "Get setup process exit code failed.";
  }
  const uint32_t code = static_cast<uint32_t>(*exit_code);
  TLOG(INFO, kFn) << "Setup process exit with code: " << lite_installer::FormatSetupExitCode(code);
  // The comparison uses the whole 32-bit value, so only an exit of exactly 7 or 8 (high byte 0)
  // sets these shared errors and returns false.
  if (code == 7) {
    SetSharedError(kErrorSetupExitCode7);
    return false;
  }
  if (code == 8) {
    SetSharedError(kErrorSetupExitCode8);
    return false;
  }
  // Any other readable code returns true, even a non-zero one such as (101 << 24) | 5, and the
  // code itself stays in *exit_code.
  return read.has_value();
}
