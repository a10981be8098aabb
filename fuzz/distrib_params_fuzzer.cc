// Arbitrary text as distribution parameters: the parser and every decision
// that reads the parameters.
//
// Checks, aborting on a mismatch:
// - every parsed key and value is a piece of the text, and the last
//   occurrence of a key wins (parsing the text with "&" + the last pair
//   appended gives the same map);
// - the JSON dump of the parameters parses back with one member each,
//   holding the bytes as code points (as the registry value does);
// - the flags answer only for their exact values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/strings.h"
#include "cmdline/command_line.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"

namespace {

class FuzzParams : public DistribInfoParams {
 public:
  explicit FuzzParams(std::string_view text) { params_ = ParseDistribParams(text); }
};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "distrib_params_fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzParams params(text);
  Check(!params.params().empty(), "a text gives at least one key");
  for (const auto& [key, value] : params.params()) {
    Check(text.find(key) != std::string_view::npos, "a key that is not in the text");
    Check(text.find(value) != std::string_view::npos, "a value that is not in the text");
    Check(key.find_first_of("&=") == std::string::npos, "a key holding a separator");
    Check(value.find('&') == std::string::npos, "a value holding '&'");
  }
  Check(ParseDistribParams(std::string(text) + "&zz=last").at("zz") == "last", "the last occurrence does not win");

  std::optional<base::Json> parsed = base::ParseJson(base::WriteJson(DistribParamsToJson(params.params())));
  Check(parsed && parsed->is_object() && parsed->size() == params.params().size(), "the JSON dump does not parse back");
  for (const auto& [key, value] : params.params()) {
    const std::string json_key = base::UTF16ToUTF8(base::WidenBytes(key));
    Check(parsed->contains(json_key) && (*parsed)[json_key] == base::UTF16ToUTF8(base::WidenBytes(value)),
          "a parameter changed in the JSON dump");
  }

  std::string def;
  bool flag = true;
  bool answered = params.GetMakeDefault(&flag);
  bool has_def = params.GetValue("def", &def);
  Check(answered == (has_def && (def == "1" || def == "2")) && flag == (answered && def == "1"), "GetMakeDefault");
  (void)params.GetSendStatistics(&flag);
  (void)params.IsLiteInstallFailedCode();

  BrandPackageInfo brand(u"/nonexistent/");
  (void)IsFirstScreenOff(&brand, params);
  (void)IsFirstScreenOff(nullptr, params);
  (void)IsDefaultBrowserUiEnabled(&brand, &params);
  (void)IsDarkThemeEnabled(&brand, &params);
  (void)BuildDownloadPageUrl(brand, params);
  (void)lite_installer::GetZupinTrialState(&params, brand, lite_installer::CommandLine());
  (void)lite_installer::CombineBrandAndDistribTestIds(&brand, &params);
  return 0;
}
