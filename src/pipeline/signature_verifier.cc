#include "pipeline/signature_verifier.h"

#include "platform/rsa_verify.h"
#include "support/logging.h"

namespace {

// A failed step's line: the provider's error text as the system error text,
// then the message and the error code in decimal.
void LogFailure(const char* function, int line, const char* message, const platform::CryptoStatus& status) {
  corupdater::LogMessage(corupdater::LOG_ERROR, function, line, status.text) << message << status.code;
}

}  // namespace

struct SignatureVerifier::Held {
  platform::RsaSha1Verifier provider;
};

SignatureVerifier::SignatureVerifier() : held_(std::make_unique<Held>()) {}

SignatureVerifier::~SignatureVerifier() { Cleanup(); }

bool SignatureVerifier::Verify(std::string_view signature, std::string_view public_key, std::string_view data) {
  return Initialize() && HashData(data) && ImportPublicKey(public_key) && VerifySignature(signature);
}

bool SignatureVerifier::Initialize() {
  Cleanup();
  const platform::CryptoStatus status = held_->provider.AcquireContext();
  if (!status.ok) {
    LogFailure("SignatureVerifier::Initialize", __LINE__, "Failed to initialize crypt context, error: ", status);
    return false;
  }
  return true;
}

bool SignatureVerifier::HashData(std::string_view data) {
  platform::CryptoStatus status = held_->provider.CreateHash();
  if (!status.ok) {
    LogFailure("SignatureVerifier::HashData", __LINE__, "Failed to initialize hash object, error: ", status);
    return false;
  }
  status = held_->provider.HashData(data);
  if (!status.ok) {
    LogFailure("SignatureVerifier::HashData", __LINE__, "Failed to hash data, error: ", status);
    return false;
  }
  return true;
}

bool SignatureVerifier::ImportPublicKey(std::string_view public_key) {
  platform::CryptoStatus status = held_->provider.DecodePublicKey(public_key);
  if (!status.ok) {
    LogFailure("SignatureVerifier::ImportPublicKey", __LINE__, "Failed to convert decode public key, error: ", status);
    return false;
  }
  status = held_->provider.ImportPublicKey();
  if (!status.ok) {
    LogFailure("SignatureVerifier::ImportPublicKey", __LINE__, "Failed to import crypt key, error: ", status);
    return false;
  }
  return true;
}

bool SignatureVerifier::VerifySignature(std::string_view signature) {
  if (signature.empty()) return false;
  const platform::CryptoStatus status = held_->provider.VerifySignature(signature);
  if (!status.ok) {
    LogFailure("SignatureVerifier::VerifySignature", __LINE__, "Failed to verify signature, error: ", status);
    return false;
  }
  return true;
}

void SignatureVerifier::Cleanup() {
  // Releasing cannot fail, so the release steps have no failure lines.
  held_->provider.Release();
}
