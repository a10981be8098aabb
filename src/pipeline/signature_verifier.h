// `SignatureVerifier`: checks the RSA signature (PKCS#1 v1.5 with SHA-1)
// that authenticates a setup module's trust list, with one of the built-in
// public keys.
//
// The steps keep the shape of the system's crypto provider: a context, a
// hash object over the data, an imported public key, then the check. Each
// step runs only after the previous one succeeded, and each failure is
// logged once with the crypto provider's error code (in decimal) and text
// (the provider is platform/rsa_verify.h). Everything held is released by
// Cleanup, which also runs before Initialize and when the verifier ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class SignatureVerifier {
 public:
  SignatureVerifier();
  ~SignatureVerifier();
  SignatureVerifier(const SignatureVerifier&) = delete;
  SignatureVerifier& operator=(const SignatureVerifier&) = delete;

  // Initialize, HashData(data), ImportPublicKey(public_key),
  // VerifySignature(signature): true only when all succeed.
  // `public_key` is a DER SubjectPublicKeyInfo of an RSA key; `signature`
  // is stored most significant byte first, as usual for RSA.
  bool Verify(std::string_view signature, std::string_view public_key, std::string_view data);

  bool Initialize();
  bool HashData(std::string_view data);
  bool ImportPublicKey(std::string_view public_key);
  // False without a log line for an empty signature.
  bool VerifySignature(std::string_view signature);
  void Cleanup();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};
