// Authenticode verification of PE files: each signature of a file checked on
// its own, the count of nested signatures, and the signer's certificate with
// its chain; and the plain check of an embedded PKCS#7 signer.
//
// Each operation maps one-to-one onto the system's call:
//
//   AuthenticodeVerifier::Verify   WinVerifyTrust(WINTRUST_ACTION_GENERIC_VERIFY_V2)
//                                  with WTD_UI_NONE, WTD_UICONTEXT_INSTALL,
//                                  WTD_CHOICE_FILE, WTD_STATEACTION_VERIFY and
//                                  WINTRUST_SIGNATURE_SETTINGS {dwIndex,
//                                  WSS_VERIFY_SPECIFIC | WSS_GET_SECONDARY_SIG_COUNT};
//                                  the settings below are the fdwRevocationChecks,
//                                  dwProvFlags bits of the same call
//   AuthenticodeVerifier::VerifyImage
//                                  the same with WTD_CHOICE_BLOB (a file in memory)
//   secondary_signature_count      WINTRUST_SIGNATURE_SETTINGS::cSecondarySigs
//   signer_count, signer_chain     WTHelperProvDataFromStateData +
//                                  WTHelperGetProvSignerFromChain(0): csSigners,
//                                  pasCertChain / csCertChain (leaf first)
//   AuthenticodeVerifier::Close    WinVerifyTrust with WTD_STATEACTION_CLOSE
//   AuthenticodeVerifier::Details  the state data's CRYPT_PROVIDER_SGNR (signer
//                                  certificate, counter-signers) and the SIP's
//                                  indirect data (signed digest) beside the
//                                  digest CryptSIPCreateIndirectData computes
//   AuthenticodeVerifier::UseRoots a chain engine with
//                                  CERT_CHAIN_ENGINE_CONFIG::hExclusiveRoot
//   EmbeddedSignature::Query       CryptQueryObject(CERT_QUERY_OBJECT_FILE,
//                                  CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
//                                  CERT_QUERY_FORMAT_FLAG_BINARY)
//   EmbeddedSignature::VerifySigner
//                                  CryptMsgGetAndVerifySigner(message, 0, NULL, 0)
//   GetCrypt32Version              GetFileVersionInfoW("crypt32.dll")
//
// What a successful verification of signature `index` guarantees:
// - the file is a PE32 or PE32+ image whose certificate table ends the file;
// - the certificate table holds exactly one WIN_CERTIFICATE (revision 2.0,
//   PKCS#7 SignedData) and nothing but zero bytes after it: a second entry,
//   an entry of another type or other bytes covered by the table's size
//   fail (kMalformedSignature), since no signature covers them;
// - index 0 is that entry's PKCS#7 SignedData, index 1..n are the signatures nested in its signer's unauthenticated attribute
//   1.3.6.1.4.1.311.2.4.1 (one level, in stored order; a table with more
//   than 64 nested signatures, or larger than 8 MiB, is refused);
// - the Authenticode image hash of the file, computed with the algorithm the
//   signature names (SHA-1, SHA-256, SHA-384 or SHA-512) over every byte of the
//   file except the CheckSum field, the certificate-table directory entry and
//   the certificate table, equals the digest in its SpcIndirectDataContent;
// - its single signer's "messageDigest" attribute is the digest of that
//   content and the signer's signature over the authenticated attributes
//   verifies with the signer certificate's key;
// - unless hash_only is set: the signer certificate chains to one of the
//   build's code-signing roots, every certificate of the chain is within its
//   validity period and allowed for code signing (an extended-key-usage
//   extension, when present, lists codeSigning; the leaf's key usage, when
//   present, allows digital signatures). The validity is judged at the time
//   of a valid timestamp of the signature when there is one (and the leaf is
//   not marked for lifetime signing), else now. A timestamp is an RFC 3161
//   token (attribute 1.3.6.1.4.1.311.3.3.1) whose imprint is the signer's
//   signature and whose signer chains to the same roots for time stamping;
//   failing that, a legacy PKCS#9 countersignature (1.2.840.113549.1.9.6):
//   its signer certificate is among the signature's certificates, its
//   "messageDigest" is the digest of the signer's signature value, its own
//   signature verifies, and its signer chains to the same roots for time
//   stamping with every certificate valid at its "signingTime", which must
//   not lie in the future.
//
// Revocation. With revocation_check_chain (and network use allowed), each
// certificate of the chain but the root is looked up in the revocation
// lists its CRL distribution points offer (http and https addresses),
// fetched through the platform's HTTP client (same proxy and TLS rules as
// every download; at most 16 lists of 4 MB each per verification, each
// within the settings' time for one list and all within their accumulated
// time; a verifier fetches each address once). A certificate on a
// valid list of its issuer fails the verification (kRevoked). A list that
// cannot be fetched or trusted counts as unavailable and, as in the
// system's default Authenticode policy for an offline revocation server,
// does not fail it: someone who can block the network can always make the
// lists unavailable, so refusing would stop installations without
// stopping an attacker. Revocation is judged now, also for timestamped
// signatures. With cache_only_url_retrieval nothing is fetched and
// nothing is checked for revocation.
//
// The file is read in bounded chunks (memory does not grow with its size).
// When a verifier checks several signatures of one unchanged file, it reads
// the file once and computes every image digest the signatures name in that
// one pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"

namespace platform {

class Event;

// Results as the system reports them (HRESULT values).
enum class TrustResult : int32_t {
  kSuccess = 0,
  // TRUST_E_NOSIGNATURE: no certificate table, no PKCS#7 signature in it, or
  // no signature at the requested index.
  kNoSignature = static_cast<int32_t>(0x800B0100),
  // TRUST_E_SUBJECT_FORM_UNKNOWN: not a PE image, or its certificate table
  // lies outside the file or does not end it.
  kSubjectFormUnknown = static_cast<int32_t>(0x800B0003),
  // CRYPT_E_FILE_ERROR: the file cannot be opened or read.
  kFileError = static_cast<int32_t>(0x80092003),
  // CRYPT_E_ASN1_BADTAG: the signature is not a well-formed Authenticode
  // SignedData.
  kMalformedSignature = static_cast<int32_t>(0x8009310B),
  // NTE_BAD_ALGID: a digest or signature algorithm that is not supported.
  kUnsupportedAlgorithm = static_cast<int32_t>(0x80090008),
  // TRUST_E_BAD_DIGEST: the file's image hash differs from the signed one.
  kBadDigest = static_cast<int32_t>(0x80096010),
  // CRYPT_E_HASH_VALUE: the signed attributes do not match the content.
  kHashValue = static_cast<int32_t>(0x80091007),
  // CRYPT_E_SIGNER_NOT_FOUND: the signer certificate is not in the signature.
  kSignerNotFound = static_cast<int32_t>(0x8009100E),
  // NTE_BAD_SIGNATURE: the signer's signature does not verify.
  kBadSignature = static_cast<int32_t>(0x80090006),
  // CERT_E_CHAINING: no chain from the signer to any certificate the build
  // trusts.
  kChaining = static_cast<int32_t>(0x800B010A),
  // CERT_E_UNTRUSTEDROOT: the chain ends in a root the build does not trust.
  kUntrustedRoot = static_cast<int32_t>(0x800B0109),
  // CERT_E_EXPIRED: a certificate of the chain is outside its validity.
  kExpired = static_cast<int32_t>(0x800B0101),
  // CERT_E_WRONG_USAGE: a certificate of the chain is not for code signing.
  kWrongUsage = static_cast<int32_t>(0x800B0110),
  // TRUST_E_CERT_SIGNATURE: a certificate's signature does not verify.
  kCertSignature = static_cast<int32_t>(0x80096004),
  // TRUST_E_BASIC_CONSTRAINTS: an issuer is not allowed to issue.
  kBasicConstraints = static_cast<int32_t>(0x80096019),
  // CERT_E_REVOKED: a certificate of the chain is on its issuer's
  // revocation list.
  kRevoked = static_cast<int32_t>(0x800B010C),
  // TRUST_E_FAIL: any other failure of the chain.
  kFail = static_cast<int32_t>(0x800B010B),
};

// "TRUST_E_NOSIGNATURE" and so on; "0x...." for a value not listed.
std::string TrustResultName(TrustResult result);

// The verification flags of the call.
struct AuthenticodeSettings {
  // WTD_REVOKE_WHOLECHAIN with WTD_REVOCATION_CHECK_CHAIN. See "Revocation"
  // above.
  bool revocation_check_chain = false;
  // WTD_CACHE_ONLY_URL_RETRIEVAL: no network use at all.
  bool cache_only_url_retrieval = false;
  // WTD_HASH_ONLY_FLAG: check the image hash and the signer's signature
  // only; no chain trust, validity or usage checks.
  bool hash_only = false;
  // The chain engine's limits on fetching revocation lists (its policy
  // values ChainUrlRetrievalTimeoutMilliseconds and
  // ChainRevAccumulativeUrlRetrievalTimeoutMilliseconds): the longest time
  // for one list, from connecting to its last byte, and for all the lists
  // one verifier fetches, over all its verifications. A list not fetched
  // within them is unavailable.
  int64_t url_retrieval_timeout_ms = 15000;
  int64_t accumulative_url_retrieval_timeout_ms = 20000;
  // The caller's stop event (not owned; must outlive the call). Once it is
  // signalled no list is fetched and a fetch under way ends at once; a
  // verification that needed one fails with kFail, so that nothing stopped
  // half-way counts as verified. WinVerifyTrust has no such input: there
  // the limits above alone bound the wait.
  const Event* stop = nullptr;
};

// A certificate as the system hands it out (CERT_CONTEXT and its CERT_INFO).
struct CertificateInfo {
  std::string der;
  // CERT_INFO::SerialNumber: the DER INTEGER content, least significant
  // byte first (as the system stores it).
  std::string serial_number;
  // CERT_INFO::SignatureAlgorithm.pszObjId, e.g. "1.2.840.113549.1.1.11".
  std::string signature_algorithm;
  // CERT_INFO::SubjectPublicKeyInfo.PublicKey: the subjectPublicKey BIT
  // STRING content after its unused-bits byte, and that count.
  std::string public_key;
  uint32_t public_key_unused_bits = 0;
};

// What one signature says of itself, for diagnostics: no verdict of trust.
struct SignatureDetails {
  // The image digest's algorithm, as an OID ("2.16.840.1.101.3.4.2.1").
  std::string digest_oid;
  // The image digest the signature carries, and the one computed over the
  // file with its algorithm (empty when the algorithm is not supported).
  std::string signed_image_digest;
  std::string computed_image_digest;
  // The signer's certificate, found among the signature's certificates by
  // issuer and serial number; nullopt when it is not there.
  std::optional<CertificateInfo> signer;
  // The number of timestamps (RFC 3161 tokens and legacy countersignatures),
  // and the time Verify would take from them against the roots in effect:
  // the first valid token's, else the first valid countersignature's.
  size_t timestamp_count = 0;
  std::optional<int64_t> timestamp;  // seconds since 1970-01-01 UTC
};

class AuthenticodeVerifier {
 public:
  AuthenticodeVerifier();
  ~AuthenticodeVerifier();
  AuthenticodeVerifier(const AuthenticodeVerifier&) = delete;
  AuthenticodeVerifier& operator=(const AuthenticodeVerifier&) = delete;

  // Verifies signature `index` of the file. Closes the state of an earlier
  // verification first; the state of this one (count, signer chain) stays
  // until Close or the next Verify.
  TrustResult Verify(const base::FilePath& path, uint32_t index, const AuthenticodeSettings& settings);
  // The same for a file held in memory.
  TrustResult VerifyImage(std::string_view image, uint32_t index, const AuthenticodeSettings& settings);

  // The number of signatures nested in the primary one, known once the
  // primary signature could be read (also when the verification failed).
  uint32_t secondary_signature_count() const;
  // After a successful verification: the number of signers of the verified
  // signature (1) and the signer's chain, leaf first, root last. Empty
  // otherwise.
  size_t signer_count() const;
  const std::vector<CertificateInfo>& signer_chain() const;

  void Close();

  // Read-only: signature `index` of the file the last Verify read, whatever
  // its verdict. nullopt when that file's signatures could not be read (or
  // that signature could not), or it has no signature at `index`.
  std::optional<SignatureDetails> Details(uint32_t index) const;

  // Makes the certificates of `pem` the only roots this verifier's chains
  // (code signing and time stamping) may end in, instead of the build's;
  // for diagnostics. False, and nothing changed, when `pem` holds none.
  bool UseRoots(std::string_view pem);

 private:
  struct Cache;
  struct State;
  struct Roots;
  std::unique_ptr<Cache> cache_;
  std::unique_ptr<State> state_;
  std::unique_ptr<Roots> roots_;
};

// The PKCS#7 signed message embedded in a signed file, as a message object.
class EmbeddedSignature {
 public:
  EmbeddedSignature(EmbeddedSignature&&) noexcept;
  EmbeddedSignature& operator=(EmbeddedSignature&&) noexcept;
  ~EmbeddedSignature();

  // nullopt, and *error set to the system's code, when the file has no
  // embedded PKCS#7 signature that can be read.
  static std::optional<EmbeddedSignature> Query(const base::FilePath& path, uint32_t* error);
  // Verifies the message's first signer with a certificate carried in the
  // message itself: the signer's "messageDigest" attribute against the
  // signed content and its signature over the attributes. No chain and no
  // image hash. False, and *error set, when it does not verify.
  bool VerifySigner(uint32_t* error) const;

 private:
  struct Message;
  explicit EmbeddedSignature(std::unique_ptr<Message> message);
  std::unique_ptr<Message> message_;
};

// The file version of the system's crypt32.dll (GetFileVersionInfoW of
// "crypt32.dll"), "a.b.c.d". This platform has no crypt32.dll: nullopt,
// unless a build that honours development overrides is given one in
// TAVRIX_DEV_CRYPT32_VERSION.
std::optional<std::string> GetCrypt32Version();

}  // namespace platform
