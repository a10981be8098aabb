// Message digests (OpenSSL libcrypto), as raw bytes or lower-case hex.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string MD5Digest(std::string_view data);     // 16 bytes
std::string SHA1Digest(std::string_view data);    // 20 bytes
std::string SHA256Digest(std::string_view data);  // 32 bytes
std::string MD5HexDigest(std::string_view data);
std::string SHA1HexDigest(std::string_view data);
std::string SHA256HexDigest(std::string_view data);

}  // namespace base
