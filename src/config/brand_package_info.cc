#include "config/brand_package_info.h"

#include <array>
#include <utility>

#include "base/guid.h"
#include "base/strings.h"
#include "build_config.h"
#include "platform/locale.h"
#include "support/logging.h"
#include "support/user_id.h"

namespace {

constexpr char kApplyBrandInfo[] = "BrandPackageInfo::ApplyBrandInfo";
constexpr char kLogBrandInfo[] = "(anonymous namespace)::LogBrandInfo";

struct Language {
  uint16_t id;
  const char* code;
};

constexpr std::array<Language, 16> kLanguages = {{
    {1028, "zh-TW"},
    {1029, "cs"},
    {1031, "de"},
    {1033, "en"},
    {1036, "fr"},
    {1040, "it"},
    {1041, "ja"},
    {1046, "pt-BR"},
    {1049, "ru"},
    {1055, "tr"},
    {1058, "uk"},
    {1087, "kk"},
    {1091, "uz"},
    {2052, "zh-CN"},
    {2070, "pt-PT"},
    {3082, "es"},
}};

// Walks `path` member by member ("a.b" is member "b" of member "a").
const base::Json* FindDottedPath(const base::Json& dict, std::string_view path) {
  const base::Json* current = &dict;
  while (true) {
    if (!current->is_object()) return nullptr;
    const size_t dot = path.find('.');
    const auto it = current->find(std::string(path.substr(0, dot)));
    if (it == current->end()) return nullptr;
    current = &*it;
    if (dot == std::string_view::npos) return current;
    path.remove_prefix(dot + 1);
  }
}

// Fills an empty `field` with the string found at `key`; other types count
// as absent.
void TakeStringIfEmpty(const base::Json& dict, std::string_view key, std::string* field) {
  if (!field->empty()) return;
  const base::Json* value = FindConfigValue(dict, key);
  if (value && value->is_string()) *field = value->get<std::string>();
}

void TakeTriStateIfNotSet(const base::Json& dict, std::string_view key, TriState* field) {
  if (*field != TriState::kNotSet) return;
  const base::Json* value = FindConfigValue(dict, key);
  if (value && value->is_boolean()) *field = value->get<bool>() ? TriState::kTrue : TriState::kFalse;
}

// True when `path` is present and not null.
bool HasNonNull(const base::Json& dict, std::string_view path) {
  const base::Json* value = FindDottedPath(dict, path);
  return value && !value->is_null();
}

void OverwriteBool(const base::Json& dict, std::string_view path, bool* field) {
  const base::Json* value = FindDottedPath(dict, path);
  if (value && value->is_boolean()) *field = value->get<bool>();
}

// The user id goes into a query only in its well-formed shape (a GUID
// without braces): the id file is local text that anyone could edit.
std::string WellFormedUserId() {
  const std::string uid = corupdater::GetUserId();
  if (uid.size() != 36 || !base::ParseGuid("{" + uid + "}")) return {};
  return uid;
}

std::string AppendIdentificationQuery(std::string url, const BrandPackageInfo& info) {
  const std::pair<const char*, std::string> pairs[] = {
      {"brand", info.brand_id()},
      {"partner", info.partner_id()},
      {"uid", WellFormedUserId()},
      {"version", TAVRIX_PRODUCT_VERSION},
  };
  for (const auto& [key, value] : pairs) {
    if (value.empty()) continue;
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += key;
    url += '=';
    url += value;
  }
  return url;
}

}  // namespace

std::string TestId::ToString() const { return value.empty() ? id : id + "/" + value; }

void AddTestId(std::string_view text, TestIds* list) {
  std::vector<std::string> pieces;
  for (const std::string& piece : base::SplitString(text, '/')) {
    const std::u16string wide = base::UTF8ToUTF16(piece);
    const std::u16string_view trimmed = base::TrimWhitespace(wide);
    if (!trimmed.empty()) pieces.push_back(base::UTF16ToUTF8(trimmed));
  }
  if (pieces.size() == 1) list->push_back({pieces[0], ""});
  if (pieces.size() == 2) list->push_back({pieces[0], pieces[1]});
}

std::string JoinTestIds(const TestIds& list, std::string_view separator) {
  std::string result;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) result.append(separator);
    result += list[i].ToString();
  }
  return result;
}

std::string LangIdToLanguageCode(uint16_t language_id) {
  for (const Language& language : kLanguages) {
    if (language.id == language_id) return language.code;
  }
  return "en";
}

std::string UiLanguageCode() { return LangIdToLanguageCode(platform::GetUserDefaultUILanguage()); }

uint16_t LanguageCodeToLangId(std::string_view code) {
  for (const Language& language : kLanguages) {
    if (code == language.code) return language.id;
  }
  return 1033;
}

const base::Json* FindConfigValue(const base::Json& dict, std::string_view key) {
  if (const base::Json* value = FindDottedPath(dict, key)) return value;
  constexpr std::string_view kInstallPrefix = "install.";
  if (key.size() >= kInstallPrefix.size() && key.starts_with(kInstallPrefix)) {
    return FindDottedPath(dict, key.substr(kInstallPrefix.size()));
  }
  return nullptr;
}

BrandPackageInfo::BrandPackageInfo(std::u16string base_dir) : base_dir_(std::move(base_dir)) {}

BrandPackageInfo::~BrandPackageInfo() = default;

void BrandPackageInfo::Clear() {
  TLOG(INFO, "virtual BrandPackageInfo::Clear") << "Reset brand info.";
  for (std::string* field : {&setup_url_,
                             &setup_url_version_,
                             &setup_url64_,
                             &setup_url_version64_,
                             &setup_url32_,
                             &setup_url_win7_,
                             &brand_id_,
                             &brand_name_,
                             &default_language_,
                             &license_url_,
                             &conf_policy_url_,
                             &partner_id_,
                             &scenarios_url_,
                             &slide_url_,
                             &slide_url_if_tagged_,
                             &variations_url_,
                             &abt_url_,
                             &webntp_url_,
                             &preloaded_wallpapers_url_,
                             &zupin_trial_state_}) {
    field->clear();
  }
  language_id_ = 1033;
  brand_package_path_.clear();
  partner_package_path_.clear();
  pin_requested_ = false;
  first_screen_off_ = false;
  dialogs_redesign_ = false;
  dark_theme_enabled_ = false;
  default_browser_ui_enabled_ = false;
  forced_test_ids_.clear();
  alternate_installer_title_ = TriState::kNotSet;
  send_statistics_ = TriState::kNotSet;
  make_browser_default_ = TriState::kNotSet;
}

void BrandPackageInfo::ApplyBrandInfo(std::string_view json_text) {
  std::string error;
  const std::optional<base::Json> parsed = base::ParseJson(json_text, &error);
  if (!parsed) {
    TPLOG(ERROR, kApplyBrandInfo) << "Failed to load json : " << error;
    return;
  }
  const base::Json& dict = *parsed;
  if (!dict.is_object()) {
    TPLOG(ERROR, kApplyBrandInfo) << "Incorrect format of json";
    return;
  }

  TakeStringIfEmpty(dict, "languages.interface", &default_language_);
  language_id_ = LanguageCodeToLangId(default_language_);

  TakeStringIfEmpty(dict, "brand_id", &brand_id_);
  TakeStringIfEmpty(dict, "brand_name", &brand_name_);
  TakeStringIfEmpty(dict, "install.setup_url", &setup_url_);
  TakeStringIfEmpty(dict, "install.setup_url_version", &setup_url_version_);
  TakeStringIfEmpty(dict, "install.setup_url64", &setup_url64_);
  TakeStringIfEmpty(dict, "install.setup_url_version64", &setup_url_version64_);
  TakeStringIfEmpty(dict, "install.setup_url32", &setup_url32_);
  TakeStringIfEmpty(dict, "install.setup_url_win7", &setup_url_win7_);
  TakeStringIfEmpty(dict, "license_url", &license_url_);
  TakeStringIfEmpty(dict, "install.conf_policy_url", &conf_policy_url_);

  TakeTriStateIfNotSet(dict, "install.alternate_installer_title", &alternate_installer_title_);
  TakeTriStateIfNotSet(dict, "install.send_statistics", &send_statistics_);
  TakeTriStateIfNotSet(dict, "install.make_browser_default", &make_browser_default_);

  TakeStringIfEmpty(dict, "partner_id", &partner_id_);
  TakeStringIfEmpty(dict, "install.scenarios_url", &scenarios_url_);
  TakeStringIfEmpty(dict, "install.slide_url", &slide_url_);
  TakeStringIfEmpty(dict, "install.slide_url_if_tagged", &slide_url_if_tagged_);
  TakeStringIfEmpty(dict, "urls.variations", &variations_url_);
  TakeStringIfEmpty(dict, "urls.abt", &abt_url_);
  TakeStringIfEmpty(dict, "urls.webntp", &webntp_url_);
  TakeStringIfEmpty(dict, "install.preloaded_wallpapers_url", &preloaded_wallpapers_url_);

  if (HasNonNull(dict, "install.pin")) {
    pin_requested_ = true;
    TLOG(INFO, kApplyBrandInfo) << "Found install.pin";
  }

  TakeStringIfEmpty(dict, "install.zupin_trial_state", &zupin_trial_state_);

  if (HasNonNull(dict, "overridden_features.InstallerNewIdentity2024")) {
    OverwriteBool(dict, "overridden_features.InstallerNewIdentity2024.params.firstScreenOff", &first_screen_off_);
    OverwriteBool(dict, "overridden_features.InstallerNewIdentity2024.params.dialogsRedesign", &dialogs_redesign_);
    TLOG(INFO, kApplyBrandInfo) << "InstallerNewIdentity2024: firstScreenOff = " << first_screen_off_
                                << ", dialogsRedesign = " << dialogs_redesign_;
  }
  if (HasNonNull(dict, "overridden_features.InstallerDarkTheme2024")) {
    OverwriteBool(dict, "overridden_features.InstallerDarkTheme2024.enabled", &dark_theme_enabled_);
    TLOG(INFO, kApplyBrandInfo) << "InstallerDarkTheme2024: enabled = " << dark_theme_enabled_;
  }
  if (HasNonNull(dict, "overridden_features.DefaultBrowserUiInSetup")) {
    OverwriteBool(dict, "overridden_features.DefaultBrowserUiInSetup.enabled", &default_browser_ui_enabled_);
    TLOG(INFO, kApplyBrandInfo) << "ShowDefaultBrowserUiFromInstaller: enabled=" << default_browser_ui_enabled_;
  }

  if (forced_test_ids_.empty()) {
    const auto it = dict.find("forced_testids");
    if (it != dict.end() && it->is_array()) {
      for (const base::Json& element : *it) {
        if (element.is_string()) AddTestId(element.get<std::string>(), &forced_test_ids_);
      }
    }
  }
}

void BrandPackageInfo::ApplyDefaults() {
  if (brand_id_.empty()) brand_id_ = "tavrix";
  if (brand_name_.empty()) brand_name_ = brand_id_;
  // partner_id has no default: an empty one stays empty.
  if (scenarios_url_.empty()) scenarios_url_ = TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/velka/scenarios/";
  if (setup_url_.empty()) setup_url_ = TAVRIX_ORIGIN_DOWNLOAD "/browser/" + brand_id_ + "/browser-setup.arc";
  if (license_url_.empty()) license_url_ = TAVRIX_ORIGIN_LEGAL "/browser_agreement/";
  if (conf_policy_url_.empty()) conf_policy_url_ = TAVRIX_ORIGIN_LEGAL "/confidential/";
  if (default_language_.empty()) default_language_ = UiLanguageCode();
  language_id_ = LanguageCodeToLangId(default_language_);
  if (variations_url_.empty()) variations_url_ = TAVRIX_ORIGIN_API "/content/get/experiments/browser.proto";
  if (abt_url_.empty()) abt_url_ = TAVRIX_ORIGIN_API_REGIONAL "/ab/get";
  if (webntp_url_.empty()) webntp_url_ = TAVRIX_ORIGIN_NTP;
  LogBrandInfo();
}

void BrandPackageInfo::LogBrandInfo() const {
  TLOG(INFO, kLogBrandInfo) << "Brand id: " << brand_id_;
  TLOG(INFO, kLogBrandInfo) << "Brand name: " << brand_name_;
  TLOG(INFO, kLogBrandInfo) << "Setup url: " << setup_url_;
  TLOG(INFO, kLogBrandInfo) << "Versioned setup url: " << setup_url_version_;
  TLOG(INFO, kLogBrandInfo) << "Setup url64: " << setup_url64_;
  TLOG(INFO, kLogBrandInfo) << "Versioned setup url64: " << setup_url_version64_;
  TLOG(INFO, kLogBrandInfo) << "Setup url32: " << setup_url32_;
  TLOG(INFO, kLogBrandInfo) << "Setup url for Win7: " << setup_url_win7_;
  TLOG(INFO, kLogBrandInfo) << "Default language: " << default_language_;
  TLOG(INFO, kLogBrandInfo) << "Velka install scenarios url: " << scenarios_url_;
  TLOG(INFO, kLogBrandInfo) << "Install slide url by default: " << slide_url_;
  TLOG(INFO, kLogBrandInfo) << "Install slide url if tagged installer: " << slide_url_if_tagged_;
  TLOG(INFO, kLogBrandInfo) << "Show international title: " << ShowAlternateTitle();
  TLOG(INFO, kLogBrandInfo) << "Send browser's statistics: " << SendStatisticsByDefault();
  TLOG(INFO, kLogBrandInfo) << "Make browser default after import: " << MakeDefaultByDefault();
  TLOG(INFO, kLogBrandInfo) << "Preloaded wallpapers url: " << preloaded_wallpapers_url_;
  TLOG(INFO, kLogBrandInfo) << "Test ids: " << JoinTestIds(forced_test_ids_, ", ");
}

bool BrandPackageInfo::SendStatisticsByDefault() const { return send_statistics_ != TriState::kFalse; }

bool BrandPackageInfo::MakeDefaultByDefault() const { return make_browser_default_ != TriState::kFalse; }

bool BrandPackageInfo::ShowAlternateTitle() const { return alternate_installer_title_ == TriState::kTrue; }

std::string BrandPackageInfo::GetVariationsUrl() const { return AppendIdentificationQuery(variations_url_, *this); }

std::string BrandPackageInfo::GetAbtUrl() const { return AppendIdentificationQuery(abt_url_, *this); }

std::string BrandPackageInfo::GetSlideBaseUrl(std::string_view subdir) const {
  if (!slide_url_.empty()) return slide_url_;
  std::string url = TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/";
  url.append(subdir);
  url += default_language_;
  url += '/';
  return url;
}

std::u16string BrandPackageInfo::GetLicenseUrlWithLanguage() const {
  return base::UTF8ToUTF16(license_url_ + "?lang=" + default_language_);
}
