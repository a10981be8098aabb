// Decodes arbitrary bytes as Base64: a successful decoding must encode back
// to exactly the input (one accepted text per byte string), and encoding the
// input as bytes must decode back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> decoded = base::Base64Decode(input);
  if (decoded && base::Base64Encode(*decoded) != input) std::abort();

  const std::string encoded = base::Base64Encode(input);
  const std::optional<std::string> round_trip = base::Base64Decode(encoded);
  if (!round_trip || *round_trip != input) std::abort();
  return 0;
}
