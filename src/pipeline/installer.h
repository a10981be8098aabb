// The installer core: turns the brand configuration and the user's choices
// into an installed browser. On its own install thread (or on the caller's
// thread in the silent role) it writes the installer-data files and the
// hand-over registry values, downloads the setup archive into a private
// temporary file, waits until the installation is confirmed, keeps the
// archive locked against writers, has it verified and runs it.
//
// Exit codes: 400 from construction, 401 when the setup archive was not
// obtained, 402 when its verification failed, otherwise the setup
// program's own exit code. Error codes reported through OnError: 1 any
// other failure, 2 the archive was not downloaded, 3 a download failed
// inside an outdated CryptoPro provider, 4 setup built for another machine
// type, 5 setup exited with 7, 6 setup exited with 8, 7 the elevated copy
// exited with 600.
//
// Threads: Install runs on the install thread (StartInstallThread) or the
// caller's (RunSynchronously); every other public operation is called from
// the owner's thread. The stop and start-install events are the only
// synchronisation. A subclass that overrides operations the install thread
// calls must end that thread (WaitForInstallAsync) before it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "base/time.h"
#include "cmdline/command_line.h"
#include "pipeline/downloader.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "support/open_url_guard.h"

class BrandPackageInfo;
class DistribInfoParams;
class LockedArchiveFile;

namespace installer {
class ByteSink;
class InstallStatReporter;
}  // namespace installer

namespace lite_installer {
class AsyncInstallTasks;
class InstallerDelegate;
class SealedSetupArchive;
}  // namespace lite_installer

namespace install_util {
struct ModuleFile;
}

namespace platform {
class File;
}

// One candidate URL of the setup archive and its number of attempts.
struct DownloadUrlEntry {
  std::string url;
  int attempts = 0;
  bool operator==(const DownloadUrlEntry&) const = default;
};

class Installer {
 public:
  static constexpr int kExitCodeInitial = 400;
  static constexpr int kExitCodeModuleNotObtained = 401;
  static constexpr int kExitCodeVerificationFailed = 402;

  static constexpr int kErrorGeneral = 1;
  static constexpr int kErrorDownloadFailed = 2;
  static constexpr int kErrorCryptoPro = 3;
  static constexpr int kErrorMachineTypeMismatch = 4;
  static constexpr int kErrorSetupExitCode7 = 5;
  static constexpr int kErrorSetupExitCode8 = 6;
  static constexpr int kErrorElevatedExit600 = 7;

  static constexpr int kRetryDelayMs = 15000;
  static constexpr int64_t kInstallThreadWaitMs = 60000;
  static constexpr int64_t kBrowserWindowPollMs = 20000;
  // An executable older than this no longer uses the versioned setup URL.
  static constexpr int64_t kVersionedUrlMaxAgeUs = 2'592'000'000'000;  // 30 days

  class ElevatedProcessHolder;

  // `delegate`, `brand` and `params` are not owned and may be null; they
  // must outlive the object. `run_tasks` starts the side downloads.
  Installer(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo* brand, const DistribInfoParams* params,
            bool run_tasks);

  // ---- Virtual operations, in slot order (the test seams). ----
  // 0: stops the install thread (60 s, then it is terminated).
  virtual ~Installer();
  // 1: runs setup through the elevated copy.
  virtual bool RunModuleInElevatedProcess();
  // 2: runs setup (the sealed archive, whose path is the program of its
  // command line) directly and waits for it.
  virtual bool RunModule(const lite_installer::SealedSetupArchive& archive,
                         const lite_installer::CommandLine& command_line);
  // 3: statistics identity, the two events, the user id.
  virtual void Init(const BrandPackageInfo* brand, const DistribInfoParams* params);
  // 4: one logged download of `url` without progress (reports and the
  // like), bound to stop_event: the request is sent even after a stop, but
  // once the event is set the answer is not waited for (false, with an
  // empty stage, as when the event is found set between reads).
  virtual bool Download(const std::string& url, installer::ByteSink* sink, std::string* stage,
                        std::string* redirect_url);
  // 5, 6: writes one of the executable's own "BIN" resources to `path`.
  virtual bool ExtractResourceById(uint16_t id, const base::FilePath& path);
  virtual bool ExtractResourceByName(std::string_view name, const base::FilePath& path);
  // 7: the date of a file's version resource, else its last write time.
  virtual bool GetModuleCreationTime(const base::FilePath& path, base::Time* time);
  // 8: downloads the setup archive into `file`: 0, 2 (failed) or 3 (CryptoPro).
  virtual int DownloadModule(platform::File* file, const lite_installer::CommandLine& command_line);
  // 9: one download attempt of `url` with progress.
  virtual bool DownloadUrl(const std::string& url, installer::ByteSink* sink, const platform::Event* stop,
                           installer::DownloadProgress* progress, installer::DownloadOutcome* outcome);
  // 10: the pause between download attempts.
  virtual int RetryDelayMs();
  // 11: a setup archive built into the executable (none in this installer).
  virtual bool ExtractBrowserSetupResource(platform::File* file);
  // 12: a new empty private temporary file for the archive.
  virtual base::FilePath GetModulePath();
  // 13: obtains the archive at `path` (when `lock` is given, locked against
  // writers from its creation on); 0 or an error code.
  virtual int GetModule(const base::FilePath& path, std::unique_ptr<LockedArchiveFile>* lock);
  // 14: the module verification (15, then 16) of the bytes the installer
  // will run: the sealed copy of the archive.
  virtual bool VerifyModuleFile(const lite_installer::SealedSetupArchive& archive);
  // 15: the module's authenticated trust list (empty when it has none).
  virtual std::string GetModuleTrustJson(const install_util::ModuleFile& module);
  // 16: the module's signatures checked against that list.
  virtual bool VerifyModuleWithTrustJson(const install_util::ModuleFile& module, std::string_view trust_json);
  // 17: whether the machine runs a 64-bit x86 system.
  virtual bool IsX64Os();

  // ---- Further seams of this port. ----
  // A monotonic millisecond clock for the download's time estimates.
  virtual uint64_t TickCountMs();
  // Whether a running browser keeps its message window open.
  virtual bool BrowserMessageWindowExists();
  // The installation-finished report: one synchronous request to the
  // report origin through Download; its outcome changes nothing.
  virtual void ReportInstallationFinished(bool success);
  // The display's scale factor and size in pixels for "installer_started".
  // A run without a display (the silent role) reports scale 1.0 (dpi
  // "100") and the resolution "0x0", so such runs are told apart from any
  // real screen.
  virtual void GetScreenMetrics(double* scale_factor, int* width, int* height);
  // The error-code cell shared with the elevated copy.
  virtual int32_t GetSharedError() const;
  virtual void SetSharedError(int32_t error);

  // ---- Elevation of the master (the window calls these). ----
  // Whether this process may restart itself elevated to install.
  virtual bool NeedStartThisProcessAsAdmin();
  // Starts the elevated copy through the system's elevation prompt; false
  // when it could not be started or the user declined.
  virtual bool StartElevatedInstaller();

  // ---- Public operations. ----
  // Whether the user declined the elevation prompt (setup then gets
  // "disable-uac"); the installation goes on unelevated.
  bool uac_declined() const { return uac_declined_; }
  bool StartInstallThread();
  // Sets the stop event and waits up to 60 s for the install thread; false
  // on a timeout.
  bool WaitForInstallAsync();
  void ConfirmInstall();
  void RecordOkButtonTime();
  void RunSynchronously();
  void SetMakeDefault(bool make_default);
  void SetSendStatistics(bool send_statistics) { send_statistics_ = send_statistics; }
  void SetInstallZupin(bool install_zupin) { install_zupin_ = install_zupin; }
  void SetBrowserPresent(std::string_view kind);
  int exit_code() const { return exit_code_; }
  bool ShouldLaunchBrowser() const;
  void IncrementCancelCount() { ++cancel_count_; }
  int32_t cancel_count() const { return cancel_count_; }

  // The install thread's body.
  void Install();
  int InstallBrowser();
  int DownloadOrExtractModule(const base::FilePath& path, bool* downloaded, std::unique_ptr<LockedArchiveFile>* lock);
  void ExtractInstallerDataIfAbsent(const base::FilePath& dir);

  // Download URL selection.
  std::vector<DownloadUrlEntry> GetDownloadUrls(bool x64);
  std::vector<DownloadUrlEntry> GetDownloadUrlsFromBrandConfig(bool x64);
  bool IsVersionedSetupUrlAllowed(const std::string& url);

  // Setup launch (defined with it).
  lite_installer::CommandLine BuildSetupCommandLine(const base::FilePath& archive_path, bool with_installer_data);
  // Starts `archive`'s sealed copy with the arguments of `command_line`,
  // whose program must be the archive's path (else refused, logged).
  bool RunModuleAndWait(const lite_installer::SealedSetupArchive& archive, const std::u16string& command_line,
                        int* exit_code);

  const std::string& install_run_id() const { return install_run_id_; }
  const base::FilePath& module_path() const { return module_path_; }
  const base::FilePath& installer_data_path() const { return installer_data_path_; }
  const base::FilePath& clids_file_path() const { return clids_file_path_; }
  const base::FilePath& website_icon_path() const { return website_icon_path_; }
  const base::FilePath& abt_config_path() const { return abt_config_path_; }
  const std::vector<std::string>& test_ids() const { return test_ids_; }
  base::TimeDelta download_time() const { return download_time_; }
  installer::InstallStatReporter& stats() { return *stats_; }
  // The side downloads; null unless the constructor's run_tasks was set.
  lite_installer::AsyncInstallTasks* tasks() const { return tasks_.get(); }

 protected:
  // Replaces the statistics reporter (before the installation starts).
  void set_stats(std::unique_ptr<installer::InstallStatReporter> stats);

  // Transport limits of the archive download.
  installer::DownloadSettings download_settings_;
  // How long the destructor and WaitForInstallAsync wait for the install
  // thread, and how often Install looks for the browser's message window.
  int64_t install_thread_wait_ms_ = kInstallThreadWaitMs;
  int64_t browser_window_poll_ms_ = kBrowserWindowPollMs;

  lite_installer::InstallerDelegate* delegate_;
  const BrandPackageInfo* brand_;
  const DistribInfoParams* params_;
  bool make_default_ = false;
  bool send_statistics_ = false;
  bool install_zupin_ = true;
  base::FilePath temp_dir_;
  base::FilePath installer_data_path_;
  base::FilePath clids_file_path_;
  base::FilePath website_icon_path_;
  base::FilePath abt_config_path_;
  std::string install_run_id_;
  int exit_code_ = kExitCodeInitial;
  std::atomic<int32_t> cancel_count_{0};
  platform::Thread install_thread_;
  platform::Event stop_event_{platform::Event::ResetPolicy::kManual};
  platform::Event start_install_event_{platform::Event::ResetPolicy::kManual};
  base::TimeDelta total_time_;
  base::TimeDelta download_time_;
  base::TimeDelta setup_time_;
  base::Time ok_button_time_;
  base::Time install_start_time_;
  std::string user_id_;
  bool launch_browser_ = true;
  std::unique_ptr<ElevatedProcessHolder> holder_;
  bool uac_declined_ = false;
  base::FilePath module_path_;
  base::FilePath override_partner_package_;
  std::vector<std::string> test_ids_;
  // Set by the setup launch once the setup process exists.
  bool setup_started_ = false;

 private:
  // The steps of InstallBrowser after the download, in order.
  struct ArchiveLock;
  // Locks the archive against writers and seals the copy that is verified
  // and run; false when it cannot (reported and logged).
  bool LockArchive(bool lock_while_downloading, ArchiveLock* lock);
  // False when the sealed archive fails verification (exit code 402,
  // reported).
  bool VerifyArchive(const lite_installer::SealedSetupArchive& archive);
  // Reports the launch and runs setup from the sealed archive that was
  // verified, directly or through the elevated process; *ok tells whether
  // it succeeded. False only when the elevated process could not be given
  // its parameters (logged).
  bool LaunchSetup(const lite_installer::SealedSetupArchive& archive, bool elevated, bool* ok);
  // Reports how setup ended and returns InstallBrowser's result.
  int ReportSetupResult(bool ok, bool elevated, base::TimeDelta download_and_wait, base::Time t2);

  void ReportDownloadAttempt(const DownloadUrlEntry& entry, int attempt, bool success, uint64_t written,
                             const installer::DownloadOutcome& outcome, bool x64);

  bool run_tasks_;
  std::unique_ptr<lite_installer::AsyncInstallTasks> tasks_;
  std::unique_ptr<installer::InstallStatReporter> stats_;
  std::atomic<int32_t> local_shared_error_{0};
};
