#include "pipeline/signature_verifier.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "support/logging.h"

namespace {

// OpenSSL's most recent error: its code and its text (what the system
// error text is for a failed system call).
struct CryptoError {
  unsigned long code;
  std::string text;
};

CryptoError LastCryptoError() {
  unsigned long code = ERR_peek_last_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return CryptoError{code, text};
}

void LogFailure(const char* function, int line, const char* message) {
  CryptoError error = LastCryptoError();
  corupdater::LogMessage(corupdater::LOG_ERROR, function, line, error.text) << message << error.code;
}

}  // namespace

struct SignatureVerifier::Held {
  // The context and the hash object: a digest context that holds SHA-1
  // over the data until VerifySignature finishes it.
  EVP_MD_CTX* context = nullptr;
  bool hashed = false;
  // The imported key and its verification context.
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* key_context = nullptr;
};

SignatureVerifier::SignatureVerifier() : held_(std::make_unique<Held>()) {}

SignatureVerifier::~SignatureVerifier() { Cleanup(); }

bool SignatureVerifier::Verify(std::string_view signature, std::string_view public_key, std::string_view data) {
  return Initialize() && HashData(data) && ImportPublicKey(public_key) && VerifySignature(signature);
}

bool SignatureVerifier::Initialize() {
  Cleanup();
  ERR_clear_error();
  held_->context = EVP_MD_CTX_new();
  if (!held_->context) {
    LogFailure("SignatureVerifier::Initialize", __LINE__, "Failed to initialize crypt context, error: ");
    return false;
  }
  return true;
}

bool SignatureVerifier::HashData(std::string_view data) {
  ERR_clear_error();
  if (!held_->context || EVP_DigestInit_ex(held_->context, EVP_sha1(), nullptr) != 1) {
    LogFailure("SignatureVerifier::HashData", __LINE__, "Failed to initialize hash object, error: ");
    return false;
  }
  if (EVP_DigestUpdate(held_->context, data.data(), data.size()) != 1) {
    LogFailure("SignatureVerifier::HashData", __LINE__, "Failed to hash data, error: ");
    return false;
  }
  held_->hashed = true;
  return true;
}

bool SignatureVerifier::ImportPublicKey(std::string_view public_key) {
  ERR_clear_error();
  EVP_PKEY_free(held_->key);
  EVP_PKEY_CTX_free(held_->key_context);
  held_->key_context = nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(public_key.data());
  held_->key = d2i_PUBKEY(nullptr, &p, static_cast<long>(public_key.size()));
  if (!held_->key || p != reinterpret_cast<const unsigned char*>(public_key.data() + public_key.size())) {
    LogFailure("SignatureVerifier::ImportPublicKey", __LINE__, "Failed to convert decode public key, error: ");
    return false;
  }
  // Only an RSA key verifies a PKCS#1 v1.5 signature with SHA-1.
  held_->key_context = EVP_PKEY_CTX_new(held_->key, nullptr);
  if (EVP_PKEY_get_base_id(held_->key) != EVP_PKEY_RSA || !held_->key_context ||
      EVP_PKEY_verify_init(held_->key_context) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(held_->key_context, RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(held_->key_context, EVP_sha1()) != 1) {
    LogFailure("SignatureVerifier::ImportPublicKey", __LINE__, "Failed to import crypt key, error: ");
    return false;
  }
  return true;
}

bool SignatureVerifier::VerifySignature(std::string_view signature) {
  if (signature.empty()) return false;
  ERR_clear_error();
  // The system's provider takes the signature least significant byte first
  // and needs a reversed copy; OpenSSL takes it as stored.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!held_->hashed || !held_->key_context || EVP_DigestFinal_ex(held_->context, digest, &digest_length) != 1 ||
      EVP_PKEY_verify(held_->key_context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                      digest, digest_length) != 1) {
    held_->hashed = false;
    LogFailure("SignatureVerifier::VerifySignature", __LINE__, "Failed to verify signature, error: ");
    return false;
  }
  held_->hashed = false;
  return true;
}

void SignatureVerifier::Cleanup() {
  // Releasing these cannot fail, so the release steps have no failure
  // lines.
  EVP_PKEY_CTX_free(held_->key_context);
  held_->key_context = nullptr;
  EVP_PKEY_free(held_->key);
  held_->key = nullptr;
  EVP_MD_CTX_free(held_->context);
  held_->context = nullptr;
  held_->hashed = false;
}
