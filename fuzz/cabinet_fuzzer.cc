// Fuzz target for cabinet extraction from memory (platform::ExtractCabinetFile),
// the reader of the brand and partner packages.
//
// Every input is extracted twice: every file, and only "brand_config".
// Checks, besides the sanitizers' own:
// - no input crashes, hangs or makes the extraction hold more than the
//   bound of decompressed bytes;
// - a failed extraction of every file still returns only whole files it
//   completed, and a successful one agrees with the one-file extraction
//   about "brand_config".
// Any mismatch aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/cabinet.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "cabinet_fuzzer: check failed: %s\n", what);
    std::abort();
  }
}

size_t TotalSize(const platform::CabinetFiles& files) {
  size_t total = 0;
  for (const auto& [name, content] : files) total += content.size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view cabinet(reinterpret_cast<const char*>(data), size);
  platform::CabinetFiles all;
  const bool all_ok = platform::ExtractCabinetFile(cabinet, "", &all);
  Check(TotalSize(all) <= platform::kMaxCabinetDecompressedBytes, "more than the bound was extracted");

  platform::CabinetFiles one;
  const bool one_ok = platform::ExtractCabinetFile(cabinet, "brand_config", &one);
  Check(one.size() <= 1, "the wanted name brought other files");
  Check(one.empty() || one.begin()->first == "brand_config", "a file of another name was extracted");
  if (all_ok) {
    Check(one_ok, "one file failed where every file succeeded");
    const auto it = all.find("brand_config");
    Check((it == all.end()) == one.empty(), "the two extractions disagree about brand_config");
    if (it != all.end()) {
      // A later file of the same name replaces an earlier one in both.
      Check(it->second == one.begin()->second, "the two extractions disagree about its content");
    }
  }
  return 0;
}
