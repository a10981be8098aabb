// Fakes and fixtures of the installer core: an Installer with its seams
// opened, a delegate that records every call, brands made from JSON, and an
// isolated user environment that trusts the loopback test server.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "pipeline/install_stat_reporter.h"
#include "pipeline/installer.h"
#include "pipeline/installer_delegate.h"
#include "pipeline/setup_launch.h"
#include "tests/support/scoped_environment.h"

namespace tavrix_test {

// Private registry, folders and temp directory; the test CA trusted; the
// download origin pointed at nothing unless a test sets it.
class ScopedPipelineEnvironment {
 public:
  ScopedPipelineEnvironment();
  // The user's temporary directory, ending in a separator.
  std::u16string temp_dir16() const { return base::PathToUTF16(temp_) + u"/"; }
  const base::FilePath& temp_dir() const { return temp_; }

 private:
  ScopedUserEnvironment user_;
  base::FilePath temp_;
  ScopedEnvironment temp_env_;
  ScopedEnvironment ca_env_;
  ScopedEnvironment origin_env_;
  ScopedEnvironment retry_env_;
  ScopedEnvironment arch_env_;
};

// A brand configured by one JSON document (setup URLs and the like).
std::unique_ptr<BrandPackageInfo> MakeBrand(const std::u16string& base_dir, const std::string& json);

// Brand JSON with the given setup URLs (empty ones left out).
std::string BrandJson(const std::string& setup_url, const std::string& setup_url64 = "",
                      const std::string& setup_url_version = "", const std::string& setup_url_win7 = "",
                      const std::string& brand_id = "abc");

class ParamsFromText : public DistribInfoParams {
 public:
  explicit ParamsFromText(std::string_view text) { params_ = ParseDistribParams(text); }
};

// Every delegate call, in order, as text ("SetDownloadProgress 0.5").
class RecordingDelegate : public lite_installer::InstallerDelegate {
 public:
  void SetDownloadProgress(float fraction) override {
    Add("SetDownloadProgress");
    std::lock_guard held(mutex_);
    fractions_.push_back(fraction);
  }
  void OnLongDownload() override { Add("OnLongDownload"); }
  void OnTimeLeft(int seconds, int mode) override {
    Add("OnTimeLeft " + std::to_string(seconds) + " " + std::to_string(mode));
  }
  void OnInstallFinished(int result) override { Add("OnInstallFinished " + std::to_string(result)); }
  void OnError(int code) override { Add("OnError " + std::to_string(code)); }
  uint32_t GetWindowHandle() override { return 0; }
  void SetProgress(int percent) override { Add("SetProgress " + std::to_string(percent)); }
  void HideCancelButton() override { Add("HideCancelButton"); }

  std::vector<std::string> calls() const {
    std::lock_guard held(mutex_);
    return calls_;
  }
  // The calls other than SetDownloadProgress.
  std::vector<std::string> calls_without_progress() const {
    std::vector<std::string> result;
    for (const std::string& call : calls())
      if (call != "SetDownloadProgress") result.push_back(call);
    return result;
  }
  std::vector<float> fractions() const {
    std::lock_guard held(mutex_);
    return fractions_;
  }
  // Called (outside the lock) on every call; may be set by tests.
  std::function<void(const std::string&)> on_call;

 private:
  void Add(const std::string& call) {
    {
      std::lock_guard held(mutex_);
      calls_.push_back(call);
    }
    if (on_call) on_call(call);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<float> fractions_;
};

// An Installer whose timing, verification and setup run are in the test's
// hands.
class TestInstaller : public Installer {
 public:
  TestInstaller(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo* brand,
                const DistribInfoParams* params);
  ~TestInstaller() override { WaitForInstallAsync(); }

  // Pauses are recorded and last `retry_delay_ms` (0 by default).
  int RetryDelayMs() override {
    std::lock_guard held(mutex_);
    ++pauses_;
    return retry_delay_ms;
  }
  bool IsX64Os() override { return x64_os; }
  bool VerifyModuleFile(const lite_installer::SealedSetupArchive& archive) override {
    if (on_verify) on_verify(archive.archive_path());
    return verify_result;
  }
  bool RunModule(const lite_installer::SealedSetupArchive& archive,
                 const lite_installer::CommandLine& command_line) override {
    setup_started_ = true;
    if (on_run_module) on_run_module(archive.archive_path());
    exit_code_ = setup_exit_code;
    return run_module_result;
  }
  bool GetModuleCreationTime(const base::FilePath& path, base::Time* time) override {
    if (!module_creation_time) return Installer::GetModuleCreationTime(path, time);
    if (module_creation_time->is_null()) return false;
    *time = *module_creation_time;
    return true;
  }

  int pauses() const {
    std::lock_guard held(mutex_);
    return pauses_;
  }
  std::vector<installer::StatEvent> events() const { return recorder_->events(); }
  // The events with this "action".
  std::vector<installer::StatEvent> events(const std::u16string& action) const {
    std::vector<installer::StatEvent> result;
    for (auto& event : events())
      if (event.count("action") && event.at("action") == action) result.push_back(event);
    return result;
  }
  installer::RecordingInstallStat& recorder() { return *recorder_; }

  platform::Event& stop_event() { return stop_event_; }
  void set_temp_dir(const base::FilePath& dir) { temp_dir_ = dir; }
  void set_receive_timeout_ms(int64_t ms) { download_settings_.receive_timeout_ms = ms; }
  void set_install_thread_wait_ms(int64_t ms) { install_thread_wait_ms_ = ms; }
  bool make_default() const { return make_default_; }
  using Installer::abt_config_path_;
  using Installer::clids_file_path_;
  using Installer::installer_data_path_;
  using Installer::launch_browser_;
  using Installer::website_icon_path_;

  int retry_delay_ms = 0;
  bool x64_os = true;
  bool verify_result = true;
  bool run_module_result = true;
  int setup_exit_code = 0;
  // Unset: the real operation; a null time: failure.
  std::optional<base::Time> module_creation_time;
  std::function<void(const base::FilePath&)> on_verify;
  std::function<void(const base::FilePath&)> on_run_module;

 private:
  mutable std::mutex mutex_;
  int pauses_ = 0;
  installer::RecordingInstallStat* recorder_ = nullptr;
};

inline std::u16string U16(const std::string& text) { return base::UTF8ToUTF16(text); }

}  // namespace tavrix_test
