#include "signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/posix/openssl_scoped.h"

namespace tavrix_package {

namespace {

using ScopedKey = platform::OsslPtr<EVP_PKEY>;

// Reads an RSA key of exactly 1024 bits: a private key when `want_private`,
// else a public key (a private key file serves as well).
ScopedKey LoadKey(const std::string& path, bool want_private, std::string* error) {
  platform::OsslPtr<BIO> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    *error = "cannot read key file " + path;
    return nullptr;
  }
  ScopedKey key(want_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                             : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key && !want_private) {
    BIO_reset(bio.get());
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  }
  if (!key) {
    *error = path + " holds no PEM " + (want_private ? "private" : "public") + " key";
    return nullptr;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    *error = path + " is not an RSA key";
    return nullptr;
  }
  if (EVP_PKEY_get_size(key.get()) != static_cast<int>(kSignatureSize)) {
    *error = path + " is a " + std::to_string(EVP_PKEY_get_bits(key.get())) +
             "-bit key; packages need a 1024-bit key (128-byte signatures)";
    return nullptr;
  }
  return key;
}

}  // namespace

bool SignMessage(const std::string& key_path, std::string_view message, std::string* signature, std::string* error) {
  ScopedKey key = LoadKey(key_path, /*want_private=*/true, error);
  if (!key) return false;
  platform::OsslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  size_t size = kSignatureSize;
  std::string result(kSignatureSize, '\0');
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(result.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kSignatureSize) {
    *error = "signing with " + key_path + " failed";
    return false;
  }
  *signature = std::move(result);
  return true;
}

bool VerifyMessage(const std::string& key_path, std::string_view message, std::string_view signature,
                   std::string* error) {
  error->clear();
  ScopedKey key = LoadKey(key_path, /*want_private=*/false, error);
  if (!key) return false;
  platform::OsslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    *error = "cannot verify with " + key_path;
    return false;
  }
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace tavrix_package
