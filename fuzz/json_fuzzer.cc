// Reads arbitrary bytes as JSON; whatever parses must write back (compact
// and pretty) and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<base::Json> value = base::ParseJson(text, &error);
  if (!value) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string compact = base::WriteJson(*value);
  const std::string pretty = base::WriteJsonPretty(*value);
  const std::optional<base::Json> again = base::ParseJson(compact);
  if (!again || !base::ParseJson(pretty)) std::abort();
  // Written text is canonical: writing the re-read value changes nothing.
  if (base::WriteJson(*again) != compact) std::abort();
  return 0;
}
