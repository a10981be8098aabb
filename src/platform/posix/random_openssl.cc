// Random bytes from OpenSSL's generator (RAND_bytes), which seeds itself
// from the kernel (getrandom) and reseeds after a fork.
#include <openssl/rand.h>

#include <array>
#include <climits>

#include "platform/random.h"

namespace platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    size -= static_cast<size_t>(chunk);
  }
  return true;
}

std::optional<base::Guid> GenerateGuid() {
  std::array<uint8_t, 16> bytes;
  if (!RandomBytes(bytes.data(), bytes.size())) return std::nullopt;
  return base::GuidFromRandomBytes(bytes);
}

}  // namespace platform
