/*
 * Builds the installer fixtures: a scoped environment that gives the process a private user, a
 * temp folder, the test CA and a fixed processor architecture, brands made from JSON text, and the
 * TestInstaller's defaults.
 */
#include "tests/support/installer_fakes.h"

#include "tests/support/test_https_server.h"

namespace tavrix_test {

// user_ is declared before every other member, so it is constructed first and user_.dir() is ready
// for these initialisers.
ScopedPipelineEnvironment::ScopedPipelineEnvironment()
    : temp_(user_.dir() / "tmp"),
      temp_env_("TMPDIR", (user_.dir() / "tmp").string() + "/"),
      ca_env_("TAVRIX_DEV_CA_FILE", GetTestPki().ca_cert.string()),
      origin_env_("TAVRIX_DEV_ORIGIN_DOWNLOAD", std::nullopt),
      retry_env_("TAVRIX_DEV_RETRY_DELAY_MS", std::nullopt),
      arch_env_("TAVRIX_DEV_PROCESSOR_ARCHITECTURE", "amd64") {
  base::CreateDirectories(temp_);
}

std::unique_ptr<BrandPackageInfo> MakeBrand(const std::u16string& base_dir, const std::string& json) {
  auto brand = std::make_unique<BrandPackageInfo>(base_dir);
  brand->ApplyBrandInfo("// test\n" + json);
  brand->ApplyDefaults();
  return brand;
}

std::string BrandJson(const std::string& setup_url, const std::string& setup_url64,
                      const std::string& setup_url_version, const std::string& setup_url_win7,
                      const std::string& brand_id) {
  // Only non-empty URLs are added. BrandJson("u", "u64") gives {"brand_id": "abc", "install":
  // {"setup_url": "u", "setup_url64": "u64"}}.
  std::string install = "\"setup_url\": \"" + setup_url + "\"";
  if (!setup_url64.empty()) install += ", \"setup_url64\": \"" + setup_url64 + "\"";
  if (!setup_url_version.empty()) install += ", \"setup_url_version\": \"" + setup_url_version + "\"";
  if (!setup_url_win7.empty()) install += ", \"setup_url_win7\": \"" + setup_url_win7 + "\"";
  return "{\"brand_id\": \"" + brand_id + "\", \"install\": {" + install + "}}";
}

TestInstaller::TestInstaller(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo* brand,
                             const DistribInfoParams* params)
    : Installer(delegate, brand, params, /*run_tasks=*/false) {
  auto stats = std::make_unique<installer::RecordingInstallStat>();
  // The raw pointer is taken before ownership moves into the installer, so events() can still
  // reach the recorder the installer owns.
  recorder_ = stats.get();
  set_stats(std::move(stats));
  // A 2000 ms receive timeout and no window polling are the defaults; set_receive_timeout_ms can
  // change the first.
  download_settings_.receive_timeout_ms = 2000;
  browser_window_poll_ms_ = 0;
}

}  // namespace tavrix_test
