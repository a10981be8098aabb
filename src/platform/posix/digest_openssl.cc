// Digests on OpenSSL's libcrypto: one-shot EVP_Digest with the built-in
// MD5, SHA-1 and SHA-256 implementations.
#include <openssl/evp.h>

#include "platform/digest.h"

namespace platform {
namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace

std::string MD5Digest(std::string_view data) { return Digest(EVP_md5(), data); }
std::string SHA1Digest(std::string_view data) { return Digest(EVP_sha1(), data); }
std::string SHA256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }

}  // namespace platform
