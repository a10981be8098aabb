// The choice of download URLs for the setup archive.
#include <climits>

#include "base/strings.h"
#include "config/brand_package_info.h"
#include "config/endpoints.h"
#include "pipeline/installer.h"
#include "platform/process.h"
#include "platform/processor_architecture.h"
#include "support/file_version.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace {

constexpr char kFromInstallerSuffix[] = "?from_installer=true";
// The system's module-name buffer: a longer own path cannot be read.
constexpr size_t kMaxModuleNameUnits = 260;

bool IsXpOrVista(int version) { return version <= kWindowsVersionIndexVista; }
bool IsWin7To81(int version) { return version > kWindowsVersionIndexVista && version <= kWindowsVersionIndexWin81; }

std::string DownloadOrigin() { return std::string(lite_installer::BuildOrigin(lite_installer::Endpoint::kDownload)); }

}  // namespace

std::vector<DownloadUrlEntry> Installer::GetDownloadUrls(bool x64) {
  std::vector<DownloadUrlEntry> urls;
  if (IsXpOrVista(WindowsVersionIndex())) {
    urls.push_back({DownloadOrigin() + "/browser-partners/_xp_builds/browser-setup.arc", 6});
  } else {
    urls = GetDownloadUrlsFromBrandConfig(x64);
  }
  for (DownloadUrlEntry& entry : urls)
    entry.url = lite_installer::ApplyOriginOverrides(entry.url + kFromInstallerSuffix);
  return urls;
}

std::vector<DownloadUrlEntry> Installer::GetDownloadUrlsFromBrandConfig(bool x64) {
  static const std::string kEmpty;
  const std::string& setup_url = brand_ ? brand_->setup_url() : kEmpty;
  const std::string& setup_url_version = brand_ ? brand_->setup_url_version() : kEmpty;
  const std::string& setup_url64 = brand_ ? brand_->setup_url64() : kEmpty;
  const std::string& setup_url_win7 = brand_ ? brand_->setup_url_win7() : kEmpty;
  const std::string& brand_id = brand_ ? brand_->brand_id() : kEmpty;

  std::vector<DownloadUrlEntry> urls;
  if (IsWin7To81(WindowsVersionIndex())) {
    std::string url = setup_url_win7;
    if (url.empty())
      url = DownloadOrigin() + "/browser/win7/" + (brand_id.empty() ? std::string("tavrix") : brand_id) +
            "/browser-setup.arc";
    urls.push_back({url, 1});
  }
  if (x64) {
    if (setup_url64.empty()) {
      TLOG(WARNING, "Installer::GetDownloadUrlsFromBrandConfig") << "Setup url x64 empty!";
    } else {
      urls.push_back({setup_url64, 3});
    }
  }
  if (IsVersionedSetupUrlAllowed(setup_url_version)) urls.push_back({setup_url_version, 3});
  urls.push_back({setup_url, 3});
  if (urls.size() == 1) urls[0].attempts = 6;
  return urls;
}

bool Installer::IsVersionedSetupUrlAllowed(const std::string& url) {
  if (url.empty()) return false;
  if (url.find('{') != std::string::npos) {
    TPLOG(ERROR, "Installer::IsVersionedSetupUrlAllowed") << "Wrong setup url:" << url;
    return false;
  }
  const base::FilePath own = platform::GetOwnExecutablePath();
  if (own.empty() || base::PathToUTF16(own).size() >= kMaxModuleNameUnits) return false;
  base::Time created;
  if (!GetModuleCreationTime(own, &created) || created.is_null()) return false;
  const base::TimeDelta age = base::Time::Now() - created;
  return age < base::TimeDelta::FromMicroseconds(kVersionedUrlMaxAgeUs);
}

bool Installer::GetModuleCreationTime(const base::FilePath& path, base::Time* time) {
  constexpr char kFn[] = "virtual Installer::GetModuleCreationTime";
  uint64_t date = 0;
  const bool has_version = GetFileVersionDate(path, &date);
  if (has_version && date != 0) {
    *time =
        base::Time::FromInternalValue(date > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(date));
    return true;
  }
  if (!has_version) {
    TLOG(WARNING, kFn) << "File version resource is absent in " << path;
  } else {
    TLOG(WARNING, kFn) << "Version time is 0 in " << path;
  }
  TLOG(WARNING, kFn) << "Used the last write file time";
  uint64_t creation = 0, last_access = 0, last_write = 0;
  if (!GetFileTimes(path, &creation, &last_access, &last_write)) return false;
  // 100-ns units to microseconds; "all bits set" is the largest time.
  *time = base::Time::FromInternalValue(last_write == UINT64_MAX ? INT64_MAX : static_cast<int64_t>(last_write / 10));
  return true;
}

bool Installer::IsX64Os() {
  return platform::GetNativeProcessorArchitecture() == platform::ProcessorArchitecture::kAmd64;
}
