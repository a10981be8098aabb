// Package signatures: RSA PKCS#1 v1.5 over the SHA-256 digest of the JSON
// text, made with a 1024-bit key, so that each signature is 128 bytes.
#pragma once

#include <string>
#include <string_view>

namespace tavrix_package {

inline constexpr size_t kSignatureSize = 128;

// Signs `message` with the RSA private key in the PEM file `key_path`.
// On failure returns false and puts one line describing why into *error.
bool SignMessage(const std::string& key_path, std::string_view message, std::string* signature, std::string* error);

// Checks `signature` over `message` against the RSA public key (or
// private key, whose public half is used) in the PEM file `key_path`.
// *error says why when the key cannot be used; a mismatch is false with an
// empty *error.
bool VerifyMessage(const std::string& key_path, std::string_view message, std::string_view signature,
                   std::string* error);

}  // namespace tavrix_package
