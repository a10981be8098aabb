#include "pipeline/installer.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/guid.h"
#include "base/strings.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "config/endpoints.h"
#include "pipeline/async_install_tasks.h"
#include "pipeline/byte_sink.h"
#include "pipeline/elevated_process_holder.h"
#include "pipeline/install_stat_adapter.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer_delegate.h"
#include "pipeline/locked_archive_file.h"
#include "pipeline/module_verifier.h"
#include "pipeline/setup_launch.h"
#include "platform/exit_code.h"
#include "platform/file.h"
#include "platform/random.h"
#include "platform/resources.h"
#include "platform/window_messages.h"
#include "stats/install_events.h"
#include "support/file_version.h"
#include "support/install_details.h"
#include "support/logging.h"
#include "support/registry_helpers.h"
#include "support/uac_util.h"
#include "support/user_id.h"
#include "support/windows_version.h"

namespace {

// Installer-data resources and their default file names.
// (installer_data_path, clids_file_path, website_icon_path, in that order).
constexpr struct {
  uint16_t id;
  const char* file_name;
} kInstallerData[] = {
    {305, "master_preferences"},
    {306, "clids.xml"},
    {323, "website.ico"},
};
constexpr char kAbtConfigResource[] = "ABT_CONFIG";
constexpr char kAbtConfigFileName[] = "abt_config_resource";

base::FilePath SwitchPath(std::string_view name) {
  return base::PathFromUTF16(lite_installer::CommandLine::ForCurrentProcess().GetSwitchValueNative(name));
}

std::u16string Utf16(const base::FilePath& path) { return base::PathToUTF16(path); }

// Deletes the archive file on every way out of InstallBrowser.
class ScopedDeleteFile {
 public:
  explicit ScopedDeleteFile(const base::FilePath& path) : path_(path) {}
  ~ScopedDeleteFile() { base::DeleteFile(path_); }
  ScopedDeleteFile(const ScopedDeleteFile&) = delete;
  ScopedDeleteFile& operator=(const ScopedDeleteFile&) = delete;

 private:
  base::FilePath path_;
};

// True when `path` is a regular file itself (not a link to one) and empty:
// what extracting a missing resource leaves behind.
bool IsEmptyRegularFile(const base::FilePath& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return false;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size == 0;
}

}  // namespace

Installer::Installer(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo* brand,
                     const DistribInfoParams* params, bool run_tasks)
    : delegate_(delegate),
      brand_(brand),
      params_(params),
      temp_dir_(brand ? base::PathFromUTF16(brand->base_dir()) : base::FilePath()),
      installer_data_path_(SwitchPath("installerdata")),
      clids_file_path_(SwitchPath("clids-file")),
      website_icon_path_(SwitchPath("tavrix-website-icon-file")),
      abt_config_path_(SwitchPath("abt-config-resource-file")),
      run_tasks_(run_tasks),
      stats_(std::make_unique<installer::InstallStatAdapter>()) {
  if (run_tasks_) tasks_ = std::make_unique<lite_installer::AsyncInstallTasks>(brand, params);
  Init(brand, params);
}

Installer::~Installer() {
  if (install_thread_.IsStarted()) {
    stop_event_.Signal();
    if (!install_thread_.Join(install_thread_wait_ms_)) {
      TPLOG(ERROR, "virtual Installer::~Installer")
          << "Failed to wait for install async exit. Terminate install_thread_";
      install_thread_.Terminate();
    }
  }
  holder_.reset();
  // The statistics sender finishes its request in flight and removes
  // "install_stat"; the side downloads are waited for without a limit.
  stats_.reset();
  tasks_.reset();
}

void Installer::Init(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  stats_->SetParam(installer::kStatParamBrandId, brand ? brand->brand_id() : "unknown");
  stats_->SetParam(installer::kStatParamPartnerId, brand ? brand->partner_id() : "unknown");
  if (params) {
    std::string value;
    if (params->GetValue("banerid", &value)) stats_->SetParam(installer::kStatParamBannerId, value);
    if (params->GetValue("tavrixuid", &value)) stats_->SetParam(installer::kStatParamTavrixUid, value);
    if (params->GetValue("distr_tavrixuid", &value)) stats_->SetParam(installer::kStatParamDistrTavrixUid, value);
  }
  const TestIds ids = lite_installer::CombineBrandAndDistribTestIds(brand, params);
  test_ids_.clear();
  for (const TestId& id : ids) test_ids_.push_back(id.ToString());
  if (!ids.empty()) stats_->SetParam(installer::kStatParamTestIds, JoinTestIds(ids, "%3B"));
  stop_event_.Reset();
  start_install_event_.Reset();
  user_id_ = corupdater::GetUserId();
}

void Installer::set_stats(std::unique_ptr<installer::InstallStatReporter> stats) {
  stats_ = std::move(stats);
  Init(brand_, params_);
}

bool Installer::RunModuleInElevatedProcess() {
  constexpr char kFn[] = "virtual Installer::RunModuleInElevatedProcess";
  TLOG(INFO, kFn) << "Started waiting the elevated installer has finished its work.";
  const bool ok = holder_ && holder_->RunModule(&stop_event_);
  TLOG(INFO, kFn) << "The elevated installer has finished, success=" << ok;
  return ok;
}

bool Installer::ExtractResourceById(uint16_t id, const base::FilePath& path) {
  const std::string_view data = platform::FindOwnResource(platform::ResourceName("BIN"), platform::ResourceName(id));
  platform::File file = platform::File::CreateForWriting(path, platform::FileShare::kRead);
  return file.IsValid() && !data.empty() && file.Write(data.data(), data.size());
}

bool Installer::ExtractResourceByName(std::string_view name, const base::FilePath& path) {
  const std::string_view data = platform::FindOwnResource(platform::ResourceName("BIN"), platform::ResourceName(name));
  platform::File file = platform::File::CreateForWriting(path, platform::FileShare::kRead);
  return file.IsValid() && !data.empty() && file.Write(data.data(), data.size());
}

bool Installer::ExtractBrowserSetupResource(platform::File* file) { return false; }

base::FilePath Installer::GetModulePath() {
  if (temp_dir_.empty()) return {};
  return platform::CreateUniqueTempFile(temp_dir_, "qz");
}

bool Installer::VerifyModuleFile(const lite_installer::SealedSetupArchive& archive) {
  const install_util::ModuleFile module = archive.module();
  return VerifyModuleWithTrustJson(module, GetModuleTrustJson(module));
}

std::string Installer::GetModuleTrustJson(const install_util::ModuleFile& module) {
  return install_util::GetModuleTrustJson(module);
}

bool Installer::VerifyModuleWithTrustJson(const install_util::ModuleFile& module, std::string_view trust_json) {
  return install_util::VerifyModuleWithTrustJson(module, trust_json, &stop_event_);
}

bool Installer::BrowserMessageWindowExists() {
  return platform::FindWindowOfClass(base::UTF16ToUTF8(installer::InstallDetails::Get().message_window_class()));
}

void Installer::ReportInstallationFinished(bool success) {
  // Every value is a GUID, a fixed word or a decimal number: nothing needs
  // escaping.
  std::string url = lite_installer::GetOrigin(lite_installer::Endpoint::kReport) + "/get/browser/install";
  url += "?ui=" + install_run_id_;
  // A confirmed cancel wins over both outcomes.
  std::string result = success ? "success" : "failed";
  if (cancel_count_.load(std::memory_order_seq_cst) >= 1) result = "cancelled";
  url += "&result=" + result;
  url += "&time=" + std::to_string(installer::WholeSeconds(total_time_.InMicroseconds()));
  if (download_time_.InMicroseconds() != 0)
    url += "&download_time=" + std::to_string(installer::WholeSeconds(download_time_.InMicroseconds()));
  if (setup_time_.InMicroseconds() != 0)
    url += "&install_time=" + std::to_string(installer::WholeSeconds(setup_time_.InMicroseconds()));

  installer::StringSink sink;
  std::string stage;
  std::string redirect_url;
  if (!Download(url, &sink, &stage, &redirect_url))
    TPLOG(ERROR, "Installer::ReportInstallationFinished") << "Cannot report installation status: " << stage;
}

void Installer::GetScreenMetrics(double* scale_factor, int* width, int* height) {
  *scale_factor = 1.0;
  *width = 0;
  *height = 0;
}

int32_t Installer::GetSharedError() const { return local_shared_error_; }

void Installer::SetSharedError(int32_t error) { local_shared_error_ = error; }

bool Installer::StartInstallThread() {
  stop_event_.Reset();
  start_install_event_.Reset();
  return install_thread_.Start([this] { Install(); });
}

bool Installer::WaitForInstallAsync() {
  if (!install_thread_.IsStarted()) return true;
  stop_event_.Signal();
  return install_thread_.Join(install_thread_wait_ms_);
}

void Installer::ConfirmInstall() {
  install_start_time_ = base::Time::Now();
  start_install_event_.Signal();
}

void Installer::RecordOkButtonTime() { ok_button_time_ = base::Time::Now(); }

void Installer::RunSynchronously() {
  stop_event_.Reset();
  install_start_time_ = base::Time::Now();
  start_install_event_.Signal();
  Install();
}

void Installer::SetMakeDefault(bool make_default) {
  const int version = WindowsVersionIndex();
  if (version == kWindowsVersionIndexWin8 || version == kWindowsVersionIndexWin81) return;
  make_default_ = make_default;
}

void Installer::SetBrowserPresent(std::string_view kind) {
  stats_->SetParam(installer::kStatParamBrowserPresent, kind);
}

bool Installer::ShouldLaunchBrowser() const {
  return !lite_installer::CommandLine::ForCurrentProcess().HasSwitch("do-not-launch-browser") && launch_browser_;
}

void Installer::Install() {
  double scale = 1.0;
  int width = 0;
  int height = 0;
  GetScreenMetrics(&scale, &width, &height);
  stats_->SendEvent(installer::InstallerStartedEvent(scale, width, height));

  install_run_id_.clear();
  if (std::optional<base::Guid> guid = platform::GenerateGuid()) {
    const std::string text = base::GuidToString(*guid);
    install_run_id_ = text.substr(1, text.size() - 2);
  }
  if (brand_) brand_->SaveLanguageToRegistry();
  ExtractInstallerDataIfAbsent(temp_dir_);
  StoreProductValue(u"InstallerData", Utf16(installer_data_path_));
  StoreProductValue(u"ClidsFile", Utf16(clids_file_path_));
  StoreProductValue(u"TavrixWebsiteIconFile", Utf16(website_icon_path_));
  StoreProductValue(u"AbtConfigResourceFile", Utf16(abt_config_path_));
  if (brand_) brand_->SaveToRegistry();

  int error = InstallBrowser();
  if (error != 0) {
    if (error == kErrorGeneral) {
      error = GetSharedError();
      if (error == 0) error = kErrorGeneral;
    }
    if (delegate_ && (!stop_event_.IsSignaled() || GetSharedError() != 0)) delegate_->OnError(error);
  } else {
    RemoveProductValue(u"InstallerData");
    RemoveProductValue(u"ClidsFile");
    RemoveProductValue(u"TavrixWebsiteIconFile");
    RemoveProductValue(u"DistribInfoParams");
    if (brand_) {
      brand_->RemoveFromRegistry();
      if (!brand_->brand_package_path().empty()) base::DeleteFile(base::PathFromUTF16(brand_->brand_package_path()));
      if (!brand_->partner_package_path().empty())
        base::DeleteFile(base::PathFromUTF16(brand_->partner_package_path()));
    }
  }

  // The window stays while a browser keeps its message window, and closes
  // itself at most one poll after that window is gone (or never appeared).
  while (delegate_) {
    if (stop_event_.Wait(browser_window_poll_ms_)) break;
    if (!BrowserMessageWindowExists()) {
      delegate_->OnInstallFinished(1);
      break;
    }
  }
  ReportInstallationFinished(error == 0);
}

// What holds the archive against writers from the download to the end of
// setup: the download's own handle (with "setup_arc_permanent_lock"), else a
// read-and-execute handle that admits no writer, and the sealed private copy
// that is verified and run. Release order: the copy, then the handles.
struct Installer::ArchiveLock {
  std::unique_ptr<LockedArchiveFile> permanent;
  platform::File read_lock;
  std::unique_ptr<lite_installer::SealedSetupArchive> sealed;

  void Release() {
    sealed.reset();
    permanent.reset();
    read_lock.Close();
  }
};

int Installer::InstallBrowser() {
  constexpr char kFn[] = "Installer::InstallBrowser";
  TLOG(INFO, kFn) << "Install Browser.";
  module_path_ = GetModulePath();
  if (module_path_.empty()) {
    TPLOG(ERROR, kFn) << "Cannot obtain temp file.";
    return kErrorGeneral;
  }
  std::string permanent_lock;
  const bool lock_while_downloading =
      params_ && params_->GetValue("setup_arc_permanent_lock", &permanent_lock) && !permanent_lock.empty();
  TLOG(INFO, kFn) << "Executable path: " << module_path_;
  base::DeleteFile(module_path_);
  ScopedDeleteFile delete_archive(module_path_);

  // Declared after the guard: every handle on the archive closes before
  // the file is deleted.
  ArchiveLock lock;

  const base::Time t0 = base::Time::Now();
  const int module = GetModule(module_path_, lock_while_downloading ? &lock.permanent : nullptr);
  if (module != 0) return module;

  const base::Time t1 = base::Time::Now();
  if (platform::WaitForAnyEvent({&stop_event_, &start_install_event_}, platform::kWaitInfinite) != 1) {
    TPLOG(ERROR, kFn) << "Installation after download event isn't in signal state or installation was stopped early.";
    return kErrorGeneral;
  }

  const base::Time t2 = base::Time::Now();
  // The sealed copy LockArchive makes is the one verified and run.
  if (!LockArchive(lock_while_downloading, &lock) || !VerifyArchive(*lock.sealed)) return kErrorGeneral;

  const base::Time t3 = base::Time::Now();
  const bool elevated = holder_ != nullptr;
  bool ok = false;
  if (!LaunchSetup(*lock.sealed, elevated, &ok)) {
    holder_.reset();  // a copy that was never released is withdrawn now
    return kErrorGeneral;
  }

  lock.Release();
  // The setup program's run time; none when it never started (an elevated
  // copy that was released counts as started: it ran setup itself).
  if (elevated || setup_started_) setup_time_ = base::Time::Now() - t3;
  return ReportSetupResult(ok, elevated, t1 - t0, t2);
}

bool Installer::LockArchive(bool lock_while_downloading, ArchiveLock* lock) {
  bool locked;
  if (lock_while_downloading) {
    locked = lock->permanent && lock->permanent->Relock();
  } else {
    lock->read_lock = platform::File::OpenForReadingAndExecution(module_path_, platform::FileShare::kRead);
    locked = lock->read_lock.IsValid();
  }
  // From here on the bytes verified and run are a sealed private copy of
  // the locked archive, which no process can change.
  if (locked) {
    lock->sealed = lite_installer::SealedSetupArchive::Seal(module_path_);
    locked = lock->sealed != nullptr;
  }
  if (!locked) {
    stats_->SendEvent(installer::SetupArcLockErrorEvent());
    TPLOG(ERROR, "Installer::InstallBrowser") << "Cannot lock file: " << module_path_;
  }
  return locked;
}

bool Installer::VerifyArchive(const lite_installer::SealedSetupArchive& archive) {
  constexpr char kFn[] = "Installer::InstallBrowser";
  if (!VerifyModuleFile(archive)) {
    TPLOG(ERROR, kFn) << "Module verification failed: " << module_path_;
    // A verification cut short by the stop event found nothing wrong with
    // the module: the run ends as a stopped one, not as a refused module.
    if (stop_event_.IsSignaled()) return false;
    exit_code_ = kExitCodeVerificationFailed;
    stats_->SendEvent(installer::VerificationErrorEvent());
    return false;
  }
  TLOG(INFO, kFn) << "Verification succeeded: " << module_path_;
  return true;
}

bool Installer::LaunchSetup(const lite_installer::SealedSetupArchive& archive, bool elevated, bool* ok) {
  stats_->SaveParamsToRegistry();
  const std::u16string uac = installer::UacStatValue(InstallUACUtil::AreUACNotificationsEnabled(), elevated);
  stats_->SendEvent(installer::SetupLaunchedEvent(stats_->GetParam(installer::kStatParamOldVersion), uac));

  if (!elevated) {
    const lite_installer::CommandLine command_line = BuildSetupCommandLine(module_path_, true);
    *ok = RunModule(archive, command_line);
    launch_browser_ = *ok;
    return true;
  }
  DelayedParams delayed;
  delayed.browser_arc_path = Utf16(module_path_);
  delayed.clids_file_path = Utf16(clids_file_path_);
  delayed.website_icon_path = Utf16(website_icon_path_);
  delayed.installer_data_path = Utf16(installer_data_path_);
  if (brand_ && brand_->brand_package_extracted()) delayed.brand_package_path = brand_->brand_package_path();
  if (brand_ && brand_->partner_package_extracted()) delayed.partner_package_path = brand_->partner_package_path();
  delayed.partner_package_override_path = Utf16(override_partner_package_);
  delayed.download_time = base::UTF8ToUTF16(std::to_string(download_time_.InSeconds()));
  delayed.start_time = base::UTF8ToUTF16(std::to_string(install_start_time_.ToInternalValue()));
  delayed.send_statistics = send_statistics_;
  delayed.make_default = make_default_;
  delayed.install_zupin = install_zupin_;
  if (!holder_->WriteDelayedParams(delayed)) {
    TPLOG(ERROR, "Installer::InstallBrowser") << "Unexpected error in CreateDelayedParamsMapping()";
    return false;
  }
  // The copy runs the very bytes verified here: the sealed copy goes over
  // before the copy is released (it never opens the archive's path).
  if (!holder_->HandOverArchive(archive.image())) {
    TPLOG(ERROR, "Installer::InstallBrowser") << "Cannot hand the verified archive to the elevated installer.";
    return false;
  }
  *ok = RunModuleInElevatedProcess();
  return true;
}

int Installer::ReportSetupResult(bool ok, bool elevated, base::TimeDelta download_and_wait, base::Time t2) {
  installer::SetupRunStat run;
  run.started = setup_started_;
  run.elevated = elevated;
  run.result_code = exit_code_;
  run.setup_time_us = setup_time_.InMicroseconds();
  stats_->SendEvent(installer::SetupExitedEvent(stats_->GetParam(installer::kStatParamOldVersion), run));

  // The elevated copy reports its error through the shared block; the
  // master's own code stays unchanged while the copy runs setup.
  if (elevated && holder_ && holder_->shared_error() != 0) SetSharedError(holder_->shared_error());
  if (ok) {
    // The installation succeeded in the elevated copy: this process ends
    // with success too, not with the "nothing done" code it started with
    // (the statistics above keep that code, as the server expects).
    if (elevated) exit_code_ = 0;
    holder_.reset();
    if (!ShouldLaunchBrowser() && delegate_) {
      delegate_->SetProgress(100);
      delegate_->OnInstallFinished(1);
      delegate_ = nullptr;
    }
    total_time_ = download_and_wait + (base::Time::Now() - t2);
    return 0;
  }
  if (elevated) {
    int result = GetSharedError();
    // The copy writes the general error only when it refused the archive it
    // was handed: the run ends as one whose verification failed.
    if (holder_ && holder_->shared_error() == kErrorGeneral) exit_code_ = kExitCodeVerificationFailed;
    if (result == 0) {
      result = platform::SameExitCode(holder_->exit_code(), 600) ? kErrorElevatedExit600 : kErrorGeneral;
    }
    holder_.reset();
    return result;
  }
  return kErrorGeneral;
}

int Installer::GetModule(const base::FilePath& path, std::unique_ptr<LockedArchiveFile>* lock) {
  constexpr char kFn[] = "virtual Installer::GetModule";
  const base::Time start = base::Time::Now();
  bool downloaded = false;
  const int result = DownloadOrExtractModule(path, &downloaded, lock);
  download_time_ = base::Time::Now() - start;
  if (result != 0) {
    TPLOG(ERROR, kFn) << "Module was not downloaded: " << path;
    exit_code_ = kExitCodeModuleNotObtained;
    return result;
  }
  TLOG(INFO, kFn) << "Module downloaded: " << path;
  stats_->SetParam(installer::kStatParamNewVersion, GetFileVersionString(path));
  if (downloaded) {
    stats_->SetParam(installer::kStatParamInstallType, "normal");
    stats_->SendEvent(installer::DownloadFinishedEvent(download_time_.InMicroseconds()));
  } else if (params_ && params_->IsLiteInstallFailedCode()) {
    stats_->SetParam(installer::kStatParamInstallType, "lite_install_failed");
  }
  return 0;
}

int Installer::DownloadOrExtractModule(const base::FilePath& path, bool* downloaded,
                                       std::unique_ptr<LockedArchiveFile>* lock) {
  constexpr char kFn[] = "Installer::DownloadOrExtractModule";
  platform::File own;
  platform::File* file = nullptr;
  if (lock) {
    lock->reset();
    *lock = LockedArchiveFile::Create(path);
    if (*lock) file = (*lock)->file();
  } else {
    own = platform::File::CreateForWriting(path, platform::FileShare::kNone);
    if (own.IsValid()) file = &own;
  }
  if (!file) {
    TPLOG(ERROR, kFn) << "Cannot create file:" << path;
    return kErrorGeneral;
  }
  if (ExtractBrowserSetupResource(file)) {
    *downloaded = false;
    return 0;
  }
  TLOG(INFO, kFn) << "Try to download module:" << path;
  const int result = DownloadModule(file, lite_installer::CommandLine::ForCurrentProcess());
  *downloaded = result == 0;
  own.Close();
  return result;
}

void Installer::ExtractInstallerDataIfAbsent(const base::FilePath& dir) {
  constexpr char kFn[] = "Installer::ExtractInstallerDataIfAbsent";
  // Without a temporary directory the names would land in the current
  // directory: nothing is written and no path is handed over.
  if (dir.empty()) return;
  base::FilePath* paths[] = {&installer_data_path_, &clids_file_path_, &website_icon_path_};
  for (size_t i = 0; i < std::size(kInstallerData); ++i) {
    base::FilePath& path = *paths[i];
    if (!path.empty()) continue;
    path = base::FilePath(dir.string() + kInstallerData[i].file_name);
    if (!ExtractResourceById(kInstallerData[i].id, path)) {
      TLOG(WARNING, kFn) << "Failed to extract resource " << kInstallerData[i].id;
      // The path keeps naming the (empty) file made for the resource; when
      // no file could be made there and an older one cannot be removed, it
      // is not handed over in place of this run's.
      if (!IsEmptyRegularFile(path) && !base::DeleteFile(path)) path.clear();
    }
  }
  if (abt_config_path_.empty()) {
    abt_config_path_ = base::FilePath(dir.string() + kAbtConfigFileName);
    if (!ExtractResourceByName(kAbtConfigResource, abt_config_path_)) {
      TLOG(WARNING, kFn) << "Failed to extract resource " << kAbtConfigFileName;
      abt_config_path_.clear();
    }
  }
}

namespace lite_installer {

bool VerifyModuleFile(const base::FilePath& module_path) { return install_util::VerifyModuleFile(module_path); }

}  // namespace lite_installer
