// The distribution parameters of this copy: key=value pairs joined by "&",
// given by the "distr-info-params" switch or written by the download
// server as the tag of the executable (config/tag.h).
//
// Load reads them once at start-up, hands them on to the browser's setup
// program (the raw text as the product registry value "DistribInfoParams",
// the pairs as the compact JSON file "distrib_info" in the temporary
// directory) and keeps them for the rest of the run, read-only. The
// decisions that depend on them live here too.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "base/json.h"
#include "config/brand_package_info.h"

namespace lite_installer {
class CommandLine;
}

class DistribInfoParams {
 public:
  // Keys in byte order.
  using Params = std::map<std::string, std::string>;

  DistribInfoParams();
  virtual ~DistribInfoParams();
  DistribInfoParams(const DistribInfoParams&) = delete;
  DistribInfoParams& operator=(const DistribInfoParams&) = delete;

  // True and the value when `key` is present (exact, case-sensitive).
  // `value` may be null.
  virtual bool GetValue(std::string_view key, std::string* value) const;
  // Whether parameters stored by an earlier run are to be used instead:
  // never in this installer (the registry value is written, not read back).
  virtual bool ShouldUseStoredParams() const;
  // Writes `text` to the product registry value "DistribInfoParams", each
  // byte widened to one UTF-16 unit.
  virtual bool SaveToRegistry(std::string_view text);
  // The running executable (empty when unknown, or when the path needs 260
  // UTF-16 units or more, the limit of the system's module-name buffer).
  virtual base::FilePath GetOwnExecutablePath() const;

  // Loads the parameters from the process's command line, or from the tag
  // of the executable when the switch is absent or empty; writes the
  // registry value and the JSON file. True when the JSON file's path was
  // recorded (json_path() non-empty).
  bool Load();
  bool Load(const lite_installer::CommandLine& command_line);

  bool HasValue(std::string_view key) const { return GetValue(key, nullptr); }

  // True when the value of `key` is exactly "1" (then *flag = true) or "2"
  // (then *flag = false). Any other value, or none, gives false and sets
  // *flag to false. `flag` may be null.
  bool GetBoolFlag(std::string_view key, bool* flag = nullptr) const;
  // The make-default choice: GetBoolFlag("def").
  bool GetMakeDefault(bool* flag = nullptr) const;
  // The send-statistics choice: GetBoolFlag("stat") when that answers;
  // else, when "statpromo" is present, true with *flag = (value is exactly
  // "true"); else false with *flag = false.
  bool GetSendStatistics(bool* flag = nullptr) const;
  // True when "code" is exactly "lite_install_failed".
  bool IsLiteInstallFailedCode() const;

  const Params& params() const { return params_; }
  // The "distrib_info" file written for the setup program; empty when there
  // are no parameters, no temporary directory, or when the file could not be
  // written and an older one under its name could not be removed.
  const std::string& json_path() const { return json_path_; }

 protected:
  std::string json_path_;
  Params params_;
};

// Parses parameter text left to right: a key runs to the first "=" or "&";
// after "=" the value runs to the next "&". A later key replaces an earlier
// one; keys may be empty and values may hold "="; nothing is decoded or
// trimmed. "a=1&b" gives {a: 1, b: ""}; "a&&b" gives {a, "", b}; a text that
// ends in "&" also gives the empty key.
DistribInfoParams::Params ParseDistribParams(std::string_view text);

// The JSON object written as "distrib_info": one string member per
// parameter, in key order. Each byte of a key or value stands for the code
// point of the same value (as in the registry value), so ASCII stays as it
// is and no two parameters share a member name.
base::Json DistribParamsToJson(const DistribInfoParams::Params& params);

// The first screen is skipped when the brand's firstScreenOff feature is on
// or "first" is "1", and both choices (make-default and send-statistics)
// are given by the parameters. `brand` may be null.
bool IsFirstScreenOff(const BrandPackageInfo* brand, const DistribInfoParams& params);
// The dark theme: only for a brand with dark_theme_enabled; then "darktheme"
// decides when present ("1" is dark), else the desktop's preference for
// dark applications (platform/theme.h). Either argument may be null.
bool IsDarkThemeEnabled(const BrandPackageInfo* brand, const DistribInfoParams* params);
// The brand's default_browser_ui_enabled, or "defbruiinsp" = "1". Either
// argument may be null.
bool IsDefaultBrowserUiEnabled(const BrandPackageInfo* brand, const DistribInfoParams* params);

// The download page offered when the lite installation fails: the page
// host for the brand's country, "/download", the pass-through parameters
// in key order, "full=1" and "&code=lite_install_failed". Values are copied
// as they are.
std::string BuildDownloadPageUrl(const BrandPackageInfo& brand, const DistribInfoParams& params);
// The download page host's domain suffix for a brand id ("ru" for any id
// the table lacks).
std::string_view DownloadPageDomainSuffix(std::string_view brand_id);

namespace lite_installer {

// The taskbar-pin promotion state 0..3: 1 when the brand does not request
// the pin; otherwise the brand's zupin_trial_state, the "zupin-state"
// switch or the "zupin" parameter (first non-empty), read as a whole
// decimal number 0..3, else 0. `params` may be null.
int GetZupinTrialState(const DistribInfoParams* params, const BrandPackageInfo& brand,
                       const CommandLine& command_line);

// The brand's forced test ids with the parameter "testids" (comma-separated
// id or id/value pieces) merged in: a new id is appended, an id already
// present keeps its place and takes the new value (logged). Either argument
// may be null.
TestIds CombineBrandAndDistribTestIds(const BrandPackageInfo* brand, const DistribInfoParams* params);

}  // namespace lite_installer
