// RsaSha1Verifier on OpenSSL's libcrypto. The provider context is a digest
// context, the hash object SHA-1 running in it, the imported key an
// EVP_PKEY with a verification context set to PKCS#1 v1.5 padding and
// SHA-1; VerifySignature finishes the digest and checks it. OpenSSL takes
// the signature as stored (most significant byte first). A step's error is
// OpenSSL's most recent error code with its text; a step that fails for a
// reason of its own (no context yet, a key other than RSA) may carry code 0.
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "platform/posix/openssl_scoped.h"
#include "platform/rsa_verify.h"

namespace platform {
namespace {

// OpenSSL's most recent error, which the queue then forgets.
CryptoStatus LastCryptoError() {
  const unsigned long code = ERR_peek_last_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return CryptoStatus{false, code, text};
}

CryptoStatus Ok() { return CryptoStatus{}; }

}  // namespace

struct RsaSha1Verifier::Held {
  OsslPtr<EVP_MD_CTX> context;
  bool hashing = false;  // SHA-1 runs in `context` and is not finished
  OsslPtr<EVP_PKEY> key;
  OsslPtr<EVP_PKEY_CTX> key_context;
};

RsaSha1Verifier::RsaSha1Verifier() : held_(std::make_unique<Held>()) {}

RsaSha1Verifier::~RsaSha1Verifier() { Release(); }

CryptoStatus RsaSha1Verifier::AcquireContext() {
  Release();
  ERR_clear_error();
  held_->context.reset(EVP_MD_CTX_new());
  return held_->context ? Ok() : LastCryptoError();
}

CryptoStatus RsaSha1Verifier::CreateHash() {
  ERR_clear_error();
  held_->hashing = false;
  if (!held_->context || EVP_DigestInit_ex(held_->context.get(), EVP_sha1(), nullptr) != 1) return LastCryptoError();
  held_->hashing = true;
  return Ok();
}

CryptoStatus RsaSha1Verifier::HashData(std::string_view data) {
  ERR_clear_error();
  if (!held_->hashing || EVP_DigestUpdate(held_->context.get(), data.data(), data.size()) != 1) {
    return LastCryptoError();
  }
  return Ok();
}

CryptoStatus RsaSha1Verifier::DecodePublicKey(std::string_view der) {
  ERR_clear_error();
  held_->key_context.reset();
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  held_->key.reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!held_->key || p != start + der.size()) {
    held_->key.reset();
    return LastCryptoError();
  }
  return Ok();
}

CryptoStatus RsaSha1Verifier::ImportPublicKey() {
  ERR_clear_error();
  if (!held_->key) return LastCryptoError();
  held_->key_context.reset(EVP_PKEY_CTX_new(held_->key.get(), nullptr));
  EVP_PKEY_CTX* context = held_->key_context.get();
  if (EVP_PKEY_get_base_id(held_->key.get()) != EVP_PKEY_RSA || !context || EVP_PKEY_verify_init(context) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) != 1) {
    held_->key_context.reset();
    return LastCryptoError();
  }
  return Ok();
}

CryptoStatus RsaSha1Verifier::VerifySignature(std::string_view signature) {
  ERR_clear_error();
  const bool hashing = held_->hashing;
  held_->hashing = false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!hashing || !held_->key_context || EVP_DigestFinal_ex(held_->context.get(), digest, &digest_length) != 1 ||
      EVP_PKEY_verify(held_->key_context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                      signature.size(), digest, digest_length) != 1) {
    return LastCryptoError();
  }
  return Ok();
}

void RsaSha1Verifier::Release() {
  held_->key_context.reset();
  held_->key.reset();
  held_->context.reset();
  held_->hashing = false;
}

}  // namespace platform
