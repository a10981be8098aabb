// Parses arbitrary text as the saved statistics parameters ("install_stat",
// UTF-16 in the registry; the input's bytes are taken in pairs, low byte
// first). Whatever the text, what was parsed must serialise and parse back
// to the same parameters, and serialising again must give the same text.
// Each key and value must also escape to a single URL path segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "stats/install_stat_params.h"
#include "support/url_escape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const installer::StatParams params = installer::ParseInstallStatParams(text);
  const std::u16string serialized = installer::SerializeInstallStatParams(params);
  const installer::StatParams again = installer::ParseInstallStatParams(serialized);
  if (again != params) std::abort();
  if (installer::SerializeInstallStatParams(again) != serialized) std::abort();

  auto check_segment = [](const auto& escaped) {
    for (auto c : escaped) {
      const uint32_t unit = static_cast<std::make_unsigned_t<decltype(c)>>(c);
      if (unit <= 0x20 || unit >= 0x7F || unit == '/' || unit == '?' || unit == '#') std::abort();
    }
  };
  for (const auto& [key, value] : params) {
    check_segment(installer::EscapeUrlSegment(std::string_view(key)));
    check_segment(installer::EscapeUrlSegment(std::u16string_view(value)));
  }
  return 0;
}
