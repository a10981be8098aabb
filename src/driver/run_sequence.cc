#include "driver/run_sequence.h"

#include <memory>
#include <optional>
#include <string>

#include "base/strings.h"
#include "cmdline/command_line.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "cmdline/command_line.h"
#include "config/endpoints.h"
#include "driver/elevation.h"
#include "driver/secure_start.h"
#include "pipeline/installer.h"
#include "platform/cpu.h"
#include "platform/crash_handler.h"
#include "platform/dev_override.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/shared_cell.h"
#include "platform/temp_dir.h"
#include "platform/window.h"
#include "support/crash_reporter.h"
#include "support/default_browser_helper.h"
#include "support/disk_space.h"
#include "support/file_logger.h"
#include "support/logging.h"
#include "ui/dialogs.h"
#include "ui/lite_main_window.h"

namespace lite_installer {

void BringProcessWindowToTop(uint32_t pid) {
  if (pid == 0) {
    TPLOG(ERROR, "lite_installer::BringProcessWindowToTop") << "Failed to bring process window to top: wrong process id";
    return;
  }
  platform::BringProcessWindowToFront(pid);
}

}  // namespace lite_installer

namespace {

using lite_installer::CommandLine;

constexpr char kFn[] = "wWinMain";

// The single-instance mutex, held from the moment it is taken until the
// entry returns.
class ScopedSingleInstance {
 public:
  bool TryAcquire() {
    mutex_ = platform::NamedMutex::Create(kSingleInstanceMutexName);
    if (!mutex_) return false;
    platform::LockResult r = mutex_->Lock(0);
    // A holder that died without releasing leaves the mutex to us, as the
    // system's abandoned-mutex rule does.
    held_ = r != platform::LockResult::kNotLocked;
    return held_;
  }
  ~ScopedSingleInstance() {
    if (held_) mutex_->Unlock();
  }

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  bool held_ = false;
};

void SetCrashKey(const std::string& key, const std::string& value) {
  if (auto* reporter = upload_file_minicrashpad::ScopedCrashReporter::Get()) reporter->SetParam(key, value);
}

// Development override TAVRIX_DEV_SIMULATE_CRASH=segv|abort|fpe|thread:
// crashes here, with the reporter installed and its keys set.
void SimulateCrashWhenAsked() {
  std::optional<std::string> name = platform::GetDevOverride("SIMULATE_CRASH");
  if (!name) return;
  if (std::optional<platform::SimulatedCrash> kind = platform::ParseSimulatedCrash(*name)) {
    TLOG(INFO, kFn) << "Simulating a crash: " << *name;
    platform::SimulateCrash(*kind);
  }
}

int RunSilentRole(const CommandLine& command_line, const BrandPackageInfo& brand, const DistribInfoParams& distrib) {
  TLOG(INFO, kFn) << "Installing in silent mode.";
  // No window: no delegate. The side downloads run as in the interactive role.
  auto installer = std::make_unique<Installer>(nullptr, &brand, &distrib, /*run_tasks=*/true);
  installer->SetMakeDefault(command_line.HasSwitch("make-browser-default-after-import"));
  installer->SetSendStatistics(command_line.HasSwitch("send-statistics") || brand.SendStatisticsByDefault());
  installer->SetInstallZupin(!command_line.HasSwitch("disablezupin"));
  // A silent run shows the elevation prompt only when asked to
  // ("uac-enabled", or "semi-silent"); the installer decides the rest.
  if (command_line.HasSwitch("uac-enabled") && installer->NeedStartThisProcessAsAdmin() &&
      !installer->StartElevatedInstaller()) {
    TLOG(INFO, kFn) << "Declined running the installer as admin";
  }
  installer->RunSynchronously();
  return installer->exit_code();
}

int RunInteractiveRole(bool enough_disk_space, const BrandPackageInfo& brand, const DistribInfoParams& distrib) {
  if (!enough_disk_space) {
    lite_installer::ShowNoticeDialog(brand.language_id(), 471, 472, 461);
    return kExitNotEnoughDiskSpace;
  }
  lite_installer::LiteMainWindow window(brand, distrib, /*interactive=*/true);
  if (window.RunModal() == 1) return window.installer_exit_code();
  TLOG(INFO, kFn) << "User cancelled installation.";
  return kExitUserCancelled;
}

// From the single-instance mutex to the end of the chosen role. Early exits
// (another instance, unsupported processor) return without the closing
// "Installer exit with code" line.
int RunMaster(const CommandLine& command_line) {
  TLOG(INFO, kFn) << "Lite installer mode.";

  std::unique_ptr<platform::SharedCell> master_pid_cell =
      platform::SharedCell::Open(platform::GetOwnExecutablePath(), kMasterProcessIdCellName);
  ScopedSingleInstance single_instance;
  if (!single_instance.TryAcquire()) {
    const uint32_t master_pid = master_pid_cell ? master_pid_cell->Load() : 0;
    TLOG(INFO, kFn) << "Another installer instance is already running.";
    TLOG(INFO, kFn) << "Master installer process id: " << master_pid;
    lite_installer::BringProcessWindowToTop(master_pid);
    return kExitAnotherInstance;
  }
  const uint32_t pid = platform::GetCurrentProcessId();
  if (master_pid_cell) master_pid_cell->Store(pid);
  TLOG(INFO, kFn) << "Installer process id: " << pid;

  const bool silent = command_line.HasSwitch("silent");
  const bool system_level = command_line.HasSwitch("system-level");
  const std::u16string brand_name = command_line.GetSwitchValueNative("brand-name");

  const std::string temp_path = platform::GetTempPathString();
  TLOG(INFO, kFn) << "Temporary path is: " << temp_path;

  DistribInfoParams distrib;
  distrib.Load();

  BrandPackageInfo brand(base::UTF8ToUTF16(temp_path));
  brand.GetInfo(brand_name);
  if (std::string language; distrib.GetValue("lang", &language)) brand.set_default_language(language);
  brand.ApplyDefaults();

  for (const auto& [key, value] : distrib.params()) SetCrashKey(key, value);
  SetCrashKey("brand_id", brand.brand_id());
  SetCrashKey("brand_name", brand.brand_name());
  SetCrashKey("default_language", brand.default_language());
  SimulateCrashWhenAsked();

  const bool has_sse2 = platform::IsProcessorFeaturePresent(platform::ProcessorFeature::kSSE2);
  const bool has_sse3 = platform::IsProcessorFeaturePresent(platform::ProcessorFeature::kSSE3);
  if (!has_sse2 || !has_sse3) {
    TPLOG(ERROR, kFn) << "CPU is not supported";
    if (!silent) lite_installer::ShowProcessorNotSupportedMessage(brand.language_id(), has_sse2, has_sse3);
    return kExitCpuNotSupported;
  }

  const bool enough_disk_space = installer::HasEnoughDiskSpace(system_level, kRequiredDiskSpace);
  const int result = silent ? RunSilentRole(command_line, brand, distrib)
                            : RunInteractiveRole(enough_disk_space, brand, distrib);
  TLOG(INFO, kFn) << "Installer exit with code: " << result;
  return result;  // the single-instance mutex is released on the way out
}

}  // namespace

int wWinMain() {
  const CommandLine& command_line = CommandLine::ForCurrentProcess();

  const lite_installer::SecureStartResult secure_start = lite_installer::RunSecureStart(command_line);

  upload_file_minicrashpad::CrashReporterOptions crash_options;
  crash_options.upload_url = lite_installer::GetOrigin(lite_installer::Endpoint::kCrash) + "/submit";
  upload_file_minicrashpad::ScopedCrashReporter crash_reporter(std::move(crash_options));
  crash_reporter.SetParam("ptype", "installer");

  corupdater::SetLogger(std::make_unique<corupdater::FileLogger>(corupdater::GetLogFilePath(), corupdater::kLogMaxSize));
  TLOG(INFO, kFn) << "-------------------------------------- Start install.";

  int interface_exit_code = 0;
  if (installer::win10_default_browser::HandleCheckTheInterfaceCommand(&interface_exit_code)) {
    TLOG(INFO, kFn) << "Handled non install cmd line option by win10 default browser helper, ret code: "
                    << interface_exit_code;
    return interface_exit_code;
  }

  using lite_installer::SecureStartState;
  switch (secure_start.state) {
    case SecureStartState::kRelaunchFailedCheck:
      TLOG(INFO, kFn) << "Exiting, because of insecure environment.";
      return secure_start.exit_code;
    case SecureStartState::kNoSecureEnvironment:
      TLOG(INFO, kFn) << "Can't find secure environment.";
      break;
    case SecureStartState::kSecureEnvironment:
      TLOG(INFO, kFn) << "Runned in secure environment.";
      break;
    case SecureStartState::kDllFound:
      TLOG(INFO, kFn) << "Exiting, DLL files found in working directory";
      return kExitDllFound;
    case SecureStartState::kRelaunched:
      return secure_start.exit_code;
  }

  if (command_line.HasSwitch("run-as-admin")) return lite_installer::RunElevatedCopy(command_line);

  // The system's COM and UI libraries need no start-up here; the window
  // toolkit starts with the window.
  return RunMaster(command_line);
}
