#include "base/hash.h"

#include <openssl/evp.h>

#include "base/strings.h"

namespace base {
namespace {

// One-shot digest; empty only if libcrypto fails, which it does not for
// these built-in algorithms.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string Hex(const std::string& digest) { return LowerHex(digest.data(), digest.size()); }

}  // namespace

std::string MD5Digest(std::string_view data) { return Digest(EVP_md5(), data); }
std::string SHA1Digest(std::string_view data) { return Digest(EVP_sha1(), data); }
std::string SHA256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string MD5HexDigest(std::string_view data) { return Hex(MD5Digest(data)); }
std::string SHA1HexDigest(std::string_view data) { return Hex(SHA1Digest(data)); }
std::string SHA256HexDigest(std::string_view data) { return Hex(SHA256Digest(data)); }

}  // namespace base
