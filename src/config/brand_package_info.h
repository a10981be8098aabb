// The merged brand and partner configuration of this copy of the installer.
//
// One BrandPackageInfo lives for the whole run. The run sequence constructs
// it with the user's temporary directory, fills it with GetInfo (partner
// package first, then the brand package), copies the distribution "lang"
// over default_language, and completes it with ApplyDefaults. From then on
// it is only read.
//
// Merge rule: a plain setting is taken from a document only while the field
// is still empty, so the first document applied (the partner's) wins. The
// feature switches under "overridden_features" are overwritten by every
// document that defines them, so the last document (the brand's) wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

// One forced test id: `id`, and a `value` that may be empty.
struct TestId {
  std::string id;
  std::string value;

  // The id alone when the value is empty, else id + "/" + value.
  std::string ToString() const;
  bool operator==(const TestId&) const = default;
};
using TestIds = std::vector<TestId>;

// Splits `text` at "/" (pieces trimmed of white space, empty pieces
// dropped): one piece appends {piece, ""}, two pieces append {first,
// second}; no piece or more than two append nothing.
void AddTestId(std::string_view text, TestIds* list);
// The text forms of the entries, in list order, joined with `separator`.
std::string JoinTestIds(const TestIds& list, std::string_view separator);

// A setting a document may leave open: one byte, 0 not set, 1 true,
// 2 false (a boolean b is stored as 2 - b).
enum class TriState : uint8_t { kNotSet = 0, kTrue = 1, kFalse = 2 };

// The user's default UI language as a code of the language table ("en"
// for a language the table lacks).
std::string UiLanguageCode();
// The language table's id for `code` (exact, case-sensitive comparison);
// 1033 for a code the table lacks, the empty code included.
uint16_t LanguageCodeToLangId(std::string_view code);
// The language table's code for a language id; "en" for any other id.
std::string LangIdToLanguageCode(uint16_t language_id);

class BrandPackageInfo {
 public:
  // `base_dir`: where the package files are written, ending in a path
  // separator (the user's temporary directory); empty when there is none,
  // and then no file is written and no path handed over.
  explicit BrandPackageInfo(std::u16string base_dir);
  virtual ~BrandPackageInfo();
  BrandPackageInfo(const BrandPackageInfo&) = delete;
  BrandPackageInfo& operator=(const BrandPackageInfo&) = delete;

  // Resets every field read from a document; base_dir and the two
  // extracted flags keep their values.
  virtual void Clear();

  // Chooses, writes out and applies the partner and brand packages of this
  // copy. `brand_name` is the value of the "brand-name" switch (may be
  // empty; "auto" autodetects by the user's region and language). A package
  // counts as extracted (its path is handed over) when its file was
  // written, or when writing failed but no older file is left at the path;
  // otherwise its path is cleared. The documents are applied either way.
  void GetInfo(const std::u16string& brand_name);
  void GetInfoFromResources(const std::u16string& brand_name);

  // Merges one JSON document (a package document: a "//" signature line,
  // then the configuration). A document that does not parse, is not an
  // object, or holds values of other types than expected contributes
  // nothing of those values; nothing here fails or throws.
  void ApplyBrandInfo(std::string_view json_text);
  // Fills every empty field that has a built-in default, recomputes
  // language_id, and logs the summary.
  void ApplyDefaults();
  // The 17-line summary of the configuration.
  void LogBrandInfo() const;

  // Registry hand-over to the browser's setup program (per-user product
  // key): "lang"; "brand", "BrandFile" (unless there is no brand package
  // path) and, when the partner package was extracted, "PartnerFile"; and
  // their removal.
  bool SaveLanguageToRegistry() const;
  bool SaveToRegistry() const;
  void RemoveFromRegistry() const;

  // variations_url / abt_url with "brand", "partner", "uid" and "version"
  // appended as a query (empty values left out).
  std::string GetVariationsUrl() const;
  std::string GetAbtUrl() const;
  // slide_url, or the download origin's slide folder for `subdir`
  // ("dark/", "new-identity/" or empty) and default_language.
  std::string GetSlideBaseUrl(std::string_view subdir) const;
  // license_url + "?lang=" + default_language.
  std::u16string GetLicenseUrlWithLanguage() const;

  // True when the document left the setting open or set it to true.
  bool SendStatisticsByDefault() const;
  bool MakeDefaultByDefault() const;
  // True only when a document set it to true.
  bool ShowAlternateTitle() const;

  const std::string& setup_url() const { return setup_url_; }
  const std::string& setup_url_version() const { return setup_url_version_; }
  const std::string& setup_url64() const { return setup_url64_; }
  const std::string& setup_url_version64() const { return setup_url_version64_; }
  const std::string& setup_url32() const { return setup_url32_; }
  const std::string& setup_url_win7() const { return setup_url_win7_; }
  const std::string& brand_id() const { return brand_id_; }
  const std::string& brand_name() const { return brand_name_; }
  const std::string& default_language() const { return default_language_; }
  uint16_t language_id() const { return language_id_; }
  const std::string& license_url() const { return license_url_; }
  const std::string& conf_policy_url() const { return conf_policy_url_; }
  const std::u16string& base_dir() const { return base_dir_; }
  const std::u16string& brand_package_path() const { return brand_package_path_; }
  const std::u16string& partner_package_path() const { return partner_package_path_; }
  const std::string& partner_id() const { return partner_id_; }
  const std::string& scenarios_url() const { return scenarios_url_; }
  const std::string& slide_url() const { return slide_url_; }
  const std::string& slide_url_if_tagged() const { return slide_url_if_tagged_; }
  const std::string& variations_url() const { return variations_url_; }
  const std::string& abt_url() const { return abt_url_; }
  const std::string& webntp_url() const { return webntp_url_; }
  const std::string& preloaded_wallpapers_url() const { return preloaded_wallpapers_url_; }
  bool pin_requested() const { return pin_requested_; }
  const std::string& zupin_trial_state() const { return zupin_trial_state_; }
  bool first_screen_off() const { return first_screen_off_; }
  bool dialogs_redesign() const { return dialogs_redesign_; }
  bool dark_theme_enabled() const { return dark_theme_enabled_; }
  bool default_browser_ui_enabled() const { return default_browser_ui_enabled_; }
  const TestIds& forced_test_ids() const { return forced_test_ids_; }
  bool brand_package_extracted() const { return brand_package_extracted_; }
  bool partner_package_extracted() const { return partner_package_extracted_; }
  TriState alternate_installer_title() const { return alternate_installer_title_; }
  TriState send_statistics() const { return send_statistics_; }
  TriState make_browser_default() const { return make_browser_default_; }

  // The distribution parameter "lang" overrides the documents' language
  // (the run sequence sets it before ApplyDefaults).
  void set_default_language(std::string language) { default_language_ = std::move(language); }

 private:
  // Applies the document `document_name` of a package cabinet, if present.
  void ApplyPackage(std::string_view package, const std::string& document_name);

  std::string setup_url_;
  std::string setup_url_version_;
  std::string setup_url64_;
  std::string setup_url_version64_;
  std::string setup_url32_;
  std::string setup_url_win7_;
  std::string brand_id_;
  std::string brand_name_;
  std::string default_language_;
  uint16_t language_id_ = 1033;
  std::string license_url_;
  std::string conf_policy_url_;
  std::u16string base_dir_;
  std::u16string brand_package_path_;
  std::u16string partner_package_path_;
  std::string partner_id_;
  std::string scenarios_url_;
  std::string slide_url_;
  std::string slide_url_if_tagged_;
  std::string variations_url_;
  std::string abt_url_;
  std::string webntp_url_;
  std::string preloaded_wallpapers_url_;
  bool pin_requested_ = false;
  std::string zupin_trial_state_;
  bool first_screen_off_ = false;
  bool dialogs_redesign_ = false;
  bool dark_theme_enabled_ = false;
  bool default_browser_ui_enabled_ = false;
  TestIds forced_test_ids_;
  bool brand_package_extracted_ = false;
  bool partner_package_extracted_ = false;
  TriState alternate_installer_title_ = TriState::kNotSet;
  TriState send_statistics_ = TriState::kNotSet;
  TriState make_browser_default_ = TriState::kNotSet;
};

// The value at the dotted path `key` of `dict` ("install.setup_url" is
// member "setup_url" of member "install"); for a key beginning with
// "install." the rest of the key is tried as well when the full path finds
// nothing. Null when neither is present.
const base::Json* FindConfigValue(const base::Json& dict, std::string_view key);
