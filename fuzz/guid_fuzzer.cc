// Parses arbitrary bytes as GUID text: what parses must print back to the
// input up to the case of its hex digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/guid.h"
#include "base/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<base::Guid> guid = base::ParseGuid(input);
  if (!guid) return 0;
  const std::string text = base::GuidToString(*guid);
  if (text != base::ToUpperASCII(input)) std::abort();
  if (base::ParseGuid(text) != guid) std::abort();
  return 0;
}
