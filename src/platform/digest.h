// Message digests of a byte string, as raw bytes or lower-case hex.
//
//   MD5Digest, SHA1Digest, SHA256Digest
//       CryptCreateHash(CALG_MD5 / CALG_SHA1 / CALG_SHA_256), CryptHashData,
//       CryptGetHashParam(HP_HASHVAL) (or BCryptHash with the matching
//       algorithm provider)
//
// Each returns the whole digest (16, 20 or 32 bytes); empty only when the
// system's crypto provider fails, which it does not for these built-in
// algorithms. The hex forms are the digests' bytes, two lower-case digits
// each, and empty exactly when the digest is.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"

namespace platform {

std::string MD5Digest(std::string_view data);     // 16 bytes
std::string SHA1Digest(std::string_view data);    // 20 bytes
std::string SHA256Digest(std::string_view data);  // 32 bytes

inline std::string MD5HexDigest(std::string_view data) {
  const std::string digest = MD5Digest(data);
  return base::LowerHex(digest.data(), digest.size());
}
inline std::string SHA1HexDigest(std::string_view data) {
  const std::string digest = SHA1Digest(data);
  return base::LowerHex(digest.data(), digest.size());
}
inline std::string SHA256HexDigest(std::string_view data) {
  const std::string digest = SHA256Digest(data);
  return base::LowerHex(digest.data(), digest.size());
}

}  // namespace platform
