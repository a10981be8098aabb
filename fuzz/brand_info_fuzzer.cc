// Fuzz target for merging brand documents (BrandPackageInfo::ApplyBrandInfo).
//
// The input holds up to two documents separated by the first NUL byte (a
// partner document, then a brand document); a package document's
// signature line is just a leading "//" comment, so seeds may carry one.
// Checks, besides the sanitizers' own:
// - merging never throws, crashes or hangs, whatever the text;
// - every rule is idempotent: applying a document a second time right
//   after itself changes nothing;
// - a second document never changes a plain setting the first one set
//   (first value wins), and ApplyDefaults leaves every set field as it was;
// - after ApplyDefaults every field with a default is non-empty.
// Any mismatch aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/brand_package_info.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "brand_info_fuzzer: check failed: %s\n", what);
    std::abort();
  }
}

// The plain settings (first value wins), in declaration order.
std::vector<std::string> PlainSettings(const BrandPackageInfo& info) {
  return {info.setup_url(),
          info.setup_url_version(),
          info.setup_url64(),
          info.setup_url_version64(),
          info.setup_url32(),
          info.setup_url_win7(),
          info.brand_id(),
          info.brand_name(),
          info.default_language(),
          info.license_url(),
          info.conf_policy_url(),
          info.partner_id(),
          info.scenarios_url(),
          info.slide_url(),
          info.slide_url_if_tagged(),
          info.variations_url(),
          info.abt_url(),
          info.webntp_url(),
          info.preloaded_wallpapers_url(),
          info.zupin_trial_state(),
          JoinTestIds(info.forced_test_ids(), "\n"),
          std::string(1, static_cast<char>(info.alternate_installer_title())),
          std::string(1, static_cast<char>(info.send_statistics())),
          std::string(1, static_cast<char>(info.make_browser_default()))};
}

// Every field a document can change.
std::vector<std::string> State(const BrandPackageInfo& info) {
  std::vector<std::string> state = PlainSettings(info);
  state.push_back(std::to_string(info.language_id()));
  for (bool flag : {info.pin_requested(), info.first_screen_off(), info.dialogs_redesign(), info.dark_theme_enabled(),
                    info.default_browser_ui_enabled()}) {
    state.push_back(flag ? "1" : "0");
  }
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  BrandPackageInfo info(u"/nonexistent/");
  info.ApplyBrandInfo(first);
  const std::vector<std::string> after_first = State(info);
  info.ApplyBrandInfo(first);
  Check(State(info) == after_first, "applying a document twice changed the result");

  const std::vector<std::string> settings = PlainSettings(info);
  info.ApplyBrandInfo(second);
  const std::vector<std::string> merged = PlainSettings(info);
  for (size_t i = 0; i < settings.size(); ++i) {
    const bool was_set = !settings[i].empty() && settings[i] != std::string(1, '\0');
    if (was_set) Check(merged[i] == settings[i], "a later document replaced a plain setting");
  }
  info.LogBrandInfo();

  const std::vector<std::string> before_defaults = PlainSettings(info);
  info.ApplyDefaults();
  const std::vector<std::string> completed = PlainSettings(info);
  for (size_t i = 0; i < completed.size(); ++i) {
    const bool was_set = !before_defaults[i].empty() && before_defaults[i] != std::string(1, '\0');
    if (was_set) Check(completed[i] == before_defaults[i], "a default replaced a set field");
  }
  for (const std::string* field : {&info.brand_id(), &info.brand_name(), &info.setup_url(), &info.scenarios_url(),
                                   &info.license_url(), &info.conf_policy_url(), &info.variations_url(),
                                   &info.abt_url(), &info.webntp_url(), &info.default_language()}) {
    Check(!field->empty(), "a default was not filled");
  }
  Check(info.language_id() == LanguageCodeToLangId(info.default_language()), "language id out of step");
  info.GetSlideBaseUrl("dark/");
  info.GetLicenseUrlWithLanguage();
  return 0;
}
