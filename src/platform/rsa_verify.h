// RSA signature verification (PKCS#1 v1.5 with SHA-1) in the steps of the
// system's crypto provider: a verify-only context, a SHA-1 hash object over
// the data, a public key decoded from DER and imported, then the check.
//
//   RsaSha1Verifier::AcquireContext   CryptAcquireContextW(NULL, NULL,
//                                     PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)
//   RsaSha1Verifier::CreateHash       CryptCreateHash(CALG_SHA1)
//   RsaSha1Verifier::HashData         CryptHashData
//   RsaSha1Verifier::DecodePublicKey  CryptDecodeObjectEx(X509_ASN_ENCODING,
//                                     X509_PUBLIC_KEY_INFO, CRYPT_DECODE_ALLOC_FLAG)
//   RsaSha1Verifier::ImportPublicKey  CryptImportPublicKeyInfo
//   RsaSha1Verifier::VerifySignature  CryptVerifySignatureW (which takes the
//                                     signature least significant byte first:
//                                     that backend reverses a copy)
//   RsaSha1Verifier::Release          CryptDestroyKey, CryptDestroyHash,
//                                     CryptReleaseContext
//
// Each step reports success or the provider's error (GetLastError and its
// text); a step whose predecessor did not succeed fails with an error too.
// Release frees everything held and cannot fail; it also runs when the
// verifier ends. After Release the steps start over from AcquireContext.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The outcome of one step: ok, or the provider's error code and its text.
struct CryptoStatus {
  bool ok = true;
  unsigned long code = 0;
  std::string text;
};

class RsaSha1Verifier {
 public:
  RsaSha1Verifier();
  ~RsaSha1Verifier();
  RsaSha1Verifier(const RsaSha1Verifier&) = delete;
  RsaSha1Verifier& operator=(const RsaSha1Verifier&) = delete;

  CryptoStatus AcquireContext();
  // A fresh SHA-1 hash object (any earlier one is dropped).
  CryptoStatus CreateHash();
  CryptoStatus HashData(std::string_view data);
  // `der` is a whole DER SubjectPublicKeyInfo, nothing after it.
  CryptoStatus DecodePublicKey(std::string_view der);
  // Fails for a key other than RSA.
  CryptoStatus ImportPublicKey();
  // `signature` is stored most significant byte first, as usual for RSA.
  // Finishes the hash object: the next check needs CreateHash again.
  CryptoStatus VerifySignature(std::string_view signature);
  void Release();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace platform
