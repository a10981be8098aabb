#include "config/distrib_info_params.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/json.h"
#include "base/strings.h"
#include "build_config.h"
#include "cmdline/command_line.h"
#include "config/tag.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "platform/theme.h"
#include "support/logging.h"
#include "support/registry_helpers.h"

// TAVRIX_DOWNLOAD_PAGE_STEM (build_config.h): the download page's origin
// without its top-level domain, a secure origin whose host name ends in "."
// and is completed by the brand's country suffix.

namespace {

constexpr char kSwitchDistrInfoParams[] = "distr-info-params";
constexpr char16_t kRegistryValueName[] = u"DistribInfoParams";
constexpr char kJsonFileName[] = "distrib_info";
constexpr char kLiteInstallFailedCode[] = "lite_install_failed";
// The system's module-name buffer holds 260 UTF-16 units with the NUL.
constexpr size_t kMaxPathUnits = 260;

// Each byte stands for the code point of the same value, as in the registry
// value (each byte widened to one UTF-16 unit): ASCII, the expected case,
// stays as it is, and any other byte keeps its value, so distinct
// parameters stay distinct in the file.
std::string BytesToJsonText(std::string_view bytes) { return base::UTF16ToUTF8(base::WidenBytes(bytes)); }

// Writes the parameters as one compact JSON object (string members in key
// order) to `path`; true when the path may be handed to the setup program.
// The file is replaced as a whole, so the setup program never reads a
// half-written file; when writing fails, an older file under the same name
// is removed rather than left to be read as this run's, and when even that
// fails the path is not handed over.
bool CreateJsonFromDistribParams(const DistribInfoParams::Params& params, const base::FilePath& path) {
  constexpr char kFn[] = "(anonymous namespace)::CreateJsonFromDistribParams";
  const std::string dump = base::WriteJson(DistribParamsToJson(params));
  if (dump.empty()) {
    TPLOG(ERROR, kFn) << "Can't create json dump";
    return base::DeleteFile(path);
  }
  if (!base::WriteFileAtomically(path, dump)) {
    TPLOG(ERROR, kFn) << "Write json to file error";
    return base::DeleteFile(path);
  }
  return true;
}

}  // namespace

base::Json DistribParamsToJson(const DistribInfoParams::Params& params) {
  base::Json object = base::Json::object();
  for (const auto& [key, value] : params) object[BytesToJsonText(key)] = BytesToJsonText(value);
  return object;
}

DistribInfoParams::DistribInfoParams() = default;
DistribInfoParams::~DistribInfoParams() = default;

bool DistribInfoParams::GetValue(std::string_view key, std::string* value) const {
  auto it = params_.find(std::string(key));
  if (it == params_.end()) return false;
  if (value) *value = it->second;
  return true;
}

bool DistribInfoParams::ShouldUseStoredParams() const { return false; }

bool DistribInfoParams::SaveToRegistry(std::string_view text) {
  return StoreProductValue(kRegistryValueName, base::WidenBytes(text));
}

base::FilePath DistribInfoParams::GetOwnExecutablePath() const {
  base::FilePath path = platform::GetOwnExecutablePath();
  if (base::PathToUTF16(path).size() >= kMaxPathUnits) return base::FilePath();
  return path;
}

bool DistribInfoParams::Load() { return Load(lite_installer::CommandLine::ForCurrentProcess()); }

bool DistribInfoParams::Load(const lite_installer::CommandLine& command_line) {
  std::string text = command_line.GetSwitchValueASCII(kSwitchDistrInfoParams);
  if (text.empty()) {
    const base::FilePath executable = GetOwnExecutablePath();
    if (!executable.empty()) {
      text = install_util::ExtractTagFromFakeCertificate(executable);
      if (text.empty()) text = install_util::ReadLegacyTag(executable);
    }
  }
  if (text.empty()) return false;

  SaveToRegistry(text);
  params_ = ParseDistribParams(text);
  if (!params_.empty()) {
    // Without a temporary directory the file would land in whatever the
    // current directory is, and a relative path would mean something else
    // to the setup program: no file is written and no path recorded.
    const std::string temp_dir = platform::GetTempPathString();
    if (temp_dir.empty()) {
      TPLOG(ERROR, "(anonymous namespace)::CreateJsonFromDistribParams") << "Write json to file error";
    } else {
      json_path_ = temp_dir + kJsonFileName;
      if (!CreateJsonFromDistribParams(params_, base::FilePath(json_path_))) json_path_.clear();
    }
  }
  return !json_path_.empty();
}

bool DistribInfoParams::GetBoolFlag(std::string_view key, bool* flag) const {
  std::string value;
  if (GetValue(key, &value) && (value == "1" || value == "2")) {
    if (flag) *flag = value == "1";
    return true;
  }
  if (flag) *flag = false;
  return false;
}

bool DistribInfoParams::GetMakeDefault(bool* flag) const { return GetBoolFlag("def", flag); }

bool DistribInfoParams::GetSendStatistics(bool* flag) const {
  if (GetBoolFlag("stat", flag)) return true;
  std::string promo;
  if (GetValue("statpromo", &promo)) {
    if (flag) *flag = promo == "true";
    return true;
  }
  if (flag) *flag = false;
  return false;
}

bool DistribInfoParams::IsLiteInstallFailedCode() const {
  std::string code;
  return GetValue("code", &code) && code == kLiteInstallFailedCode;
}

DistribInfoParams::Params ParseDistribParams(std::string_view text) {
  DistribInfoParams::Params params;
  size_t pos = 0;
  while (true) {
    const size_t separator = text.find_first_of("&=", pos);
    if (separator == std::string_view::npos) {
      params.insert_or_assign(std::string(text.substr(pos)), std::string());
      break;
    }
    std::string key(text.substr(pos, separator - pos));
    if (text[separator] == '&') {
      params.insert_or_assign(std::move(key), std::string());
      pos = separator + 1;
      continue;
    }
    const size_t value_start = separator + 1;
    const size_t value_end = text.find('&', value_start);
    params.insert_or_assign(std::move(key), std::string(text.substr(value_start, value_end == std::string_view::npos
                                                                                    ? std::string_view::npos
                                                                                    : value_end - value_start)));
    if (value_end == std::string_view::npos) break;
    pos = value_end + 1;
  }
  return params;
}

bool IsFirstScreenOff(const BrandPackageInfo* brand, const DistribInfoParams& params) {
  std::string first;
  const bool wanted = (brand && brand->first_screen_off()) || (params.GetValue("first", &first) && first == "1");
  return wanted && params.GetMakeDefault() && params.GetSendStatistics();
}

bool IsDarkThemeEnabled(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  if (!brand || !brand->dark_theme_enabled()) return false;
  std::string value;
  if (params && params->GetValue("darktheme", &value)) return value == "1";
  return platform::GetAppsThemePreference() == platform::AppsTheme::kDark;
}

bool IsDefaultBrowserUiEnabled(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  if (brand && brand->default_browser_ui_enabled()) return true;
  std::string value;
  return params && params->GetValue("defbruiinsp", &value) && value == "1";
}

std::string_view DownloadPageDomainSuffix(std::string_view brand_id) {
  static constexpr std::pair<std::string_view, std::string_view> kSuffixes[] = {
      {"by", "by"}, {"int", "com"}, {"tb", "com.tr"}, {"ua", "ua"},
      {"ua-uk", "ua"}, {"ua-ru", "ua"}, {"tavrix", "ru"},
  };
  for (const auto& [id, suffix] : kSuffixes) {
    if (id == brand_id) return suffix;
  }
  return "ru";
}

std::string BuildDownloadPageUrl(const BrandPackageInfo& brand, const DistribInfoParams& params) {
  static constexpr std::array<std::string_view, 12> kPassThrough = {
      "banerid", "beta", "betacusto", "bgid", "calypso", "custo", "expcalypso", "football",
      "lang", "partner_id", "tablo", "zupartner_id",
  };
  std::string url = std::string(TAVRIX_DOWNLOAD_PAGE_STEM) + std::string(DownloadPageDomainSuffix(brand.brand_id())) +
                    "/download";
  std::string query = "?";
  for (const auto& [key, value] : params.params()) {
    if (std::find(kPassThrough.begin(), kPassThrough.end(), key) != kPassThrough.end()) {
      query += key + "=" + value + "&";
    }
  }
  query += "full=1";
  return url + query + "&code=" + kLiteInstallFailedCode;
}

namespace lite_installer {

int GetZupinTrialState(const DistribInfoParams* params, const BrandPackageInfo& brand,
                       const CommandLine& command_line) {
  if (!brand.pin_requested()) {
    if (!brand.zupin_trial_state().empty()) {
      TLOG(WARNING, "lite_installer::GetZupinTrialState") << "No install.pin for zupin_state="
                                                          << brand.zupin_trial_state();
    }
    return 1;
  }
  std::string state = brand.zupin_trial_state();
  if (state.empty()) state = command_line.GetSwitchValueASCII("zupin-state");
  if (state.empty() && params) params->GetValue("zupin", &state);
  if (state.empty()) return 0;
  std::optional<int64_t> number = base::StringToInt64(state);
  return (number && *number >= 0 && *number <= 3) ? static_cast<int>(*number) : 0;
}

TestIds CombineBrandAndDistribTestIds(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  TestIds result;
  if (brand) result = brand->forced_test_ids();
  std::string text;
  if (!params || !params->GetValue("testids", &text)) return result;

  TestIds incoming;
  for (const std::string& piece : base::SplitString(text, ',')) {
    std::string_view trimmed = base::TrimWhitespaceASCII(piece);
    if (!trimmed.empty()) AddTestId(trimmed, &incoming);
  }
  for (const TestId& entry : incoming) {
    auto existing =
        std::find_if(result.begin(), result.end(), [&entry](const TestId& known) { return known.id == entry.id; });
    if (existing == result.end()) {
      result.push_back(entry);
    } else {
      TLOG(INFO, "lite_installer::CombineBrandAndDistribTestIds") << "Duplicate testid found: " << entry.id;
      existing->value = entry.value;
    }
  }
  return result;
}

}  // namespace lite_installer
