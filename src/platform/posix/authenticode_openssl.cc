// Authenticode verification on OpenSSL (the stand-in for WinVerifyTrust).
//
// The structures OpenSSL has no type for (the certificate table, the
// Authenticode SignedData with its SpcIndirectDataContent, the signer's
// attributes) are walked with the bounds-checked DER reader, so the bytes a
// digest or a signature covers are exactly the bytes in the file. OpenSSL
// does the cryptography, parses certificates, builds chains and checks
// RFC 3161 timestamp tokens.
//
// This file holds one file's signatures and the public interface; the image
// hash, the SignedData with its signer and chain, and revocation have files
// of their own (authenticode_internal.h lists them).
#include "platform/authenticode.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/dev_override.h"
#include "platform/posix/authenticode_internal.h"

namespace platform {
namespace {

// The verifier's own parts, from its other files.
using namespace authenticode_internal;

// Signers whose certificate carries this extended key usage get no timestamp lookup in
// VerifyIndex, so their chain is judged at the current time.
constexpr char kOidLifetimeSigning[] = "1.3.6.1.4.1.311.10.3.13";

// More nested signatures than any signing tool makes; a table with more is
// refused rather than checked one by one.
constexpr size_t kMaxNestedSignatures = 64;
// Error codes of the embedded-signature queries (the system's values).
constexpr uint32_t kCryptENoMatch = 0x80092009;
// Query reports this when the open, the stat or a read fails, or when the path is not a regular
// file; every other failure to read the signatures gets kCryptENoMatch.
constexpr uint32_t kCryptEFileError = 0x80092003;

// A file descriptor closed on destruction.
class ScopedFd {
 public:
  // A negative value, as open returns on failure, is held but never closed.
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  // Copying is deleted so that only one owner ever closes the descriptor.
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What identifies one unchanged version of a file: a write changes its
// change time, a replacement its inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  // Every field must be equal for Verify to reuse its cached analysis; the defaulted comparison
  // checks all five.
  bool operator==(const FileIdentity&) const = default;
};

// ---- one file's signatures ---------------------------------------------------

// Everything read from one version of a file: its certificate table, the
// parsed signatures and the image digests they name.
struct Analysis {
  TrustResult status = TrustResult::kNoSignature;  // kSuccess once the primary signature parsed
  // The certificate table's bytes. The string_views in primary and nested point into this string,
  // so a copy of an Analysis would hold views into the original's table.
  std::string table;
  SignatureData primary;
  // Runs parallel to nested: each nested signature's parse result, kept even when parsing failed,
  // so public index i + 1 maps to element i of both vectors.
  std::vector<TrustResult> nested_status;
  std::vector<SignatureData> nested;
  // Holds only OIDs that DigestForOid supports, because ComputeDigests asks for no others.
  std::map<std::string, std::string> digests;  // digest OID -> image digest
  // Set only after the one digest pass succeeded; from then on VerifyIndex reads a missing OID as
  // an unsupported algorithm rather than as a read failure.
  bool digests_done = false;
};

// Reads the layout, then the table at its offset, then parses the primary signature with trailing
// zero padding allowed and each nested one without. The first failure returns at once and can
// leave analysis partly filled.
TrustResult ReadSignatures(ImageSource& source, Analysis* analysis, ImageLayout* layout) {
  TrustResult result = ReadLayout(source, layout);
  if (result != TrustResult::kSuccess) return result;
  std::optional<std::string_view> table =
      source.Read(layout->table_offset, static_cast<size_t>(layout->table_size), &analysis->table);
  if (!table) return TrustResult::kFileError;
  // Read may return a view of bytes other than the buffer it was given; copying them into table
  // keeps the bytes owned by the analysis whose views point at them.
  if (table->data() != analysis->table.data()) analysis->table.assign(*table);
  std::string_view signed_data;
  result = TableSignedData(analysis->table, &signed_data);
  if (result != TrustResult::kSuccess) return result;
  result = ParseSignature(signed_data, /*allow_padding=*/true, &analysis->primary);
  if (result != TrustResult::kSuccess) return result;
  // Checked before any nested signature is parsed, so a table that names 65 of them is refused as
  // a whole.
  if (analysis->primary.nested.size() > kMaxNestedSignatures) return TrustResult::kMalformedSignature;
  for (std::string_view nested : analysis->primary.nested) {
    SignatureData data;
    analysis->nested_status.push_back(ParseSignature(nested, /*allow_padding=*/false, &data));
    analysis->nested.push_back(std::move(data));
  }
  return TrustResult::kSuccess;
}

// Computes, in one pass over the file, every image digest that a parsed
// signature names and this verifier supports.
bool ComputeDigests(ImageSource& source, const ImageLayout& layout, Analysis* analysis) {
  // Each OID appears at most once, and only if DigestForOid knows it. For example, a primary and a
  // nested signature that name the same supported OID give one entry and one digest.
  std::vector<std::string> oids;
  auto want = [&](const std::string& oid) {
    if (DigestForOid(oid) && std::find(oids.begin(), oids.end(), oid) == oids.end()) oids.push_back(oid);
  };
  want(analysis->primary.image_digest_oid);
  for (size_t i = 0; i < analysis->nested.size(); ++i) {
    // A nested signature that failed to parse names nothing, so it is skipped.
    if (analysis->nested_status[i] == TrustResult::kSuccess) want(analysis->nested[i].image_digest_oid);
  }
  // A false result here means a read of the source failed, and digests_done stays false.
  if (!ComputeImageDigests(source, layout, oids, &analysis->digests)) return false;
  analysis->digests_done = true;
  return true;
}

// Result of VerifyIndex; signer_count and chain are filled only when result is kSuccess.
struct Outcome {
  TrustResult result = TrustResult::kNoSignature;
  size_t signer_count = 0;
  std::vector<CertificateInfo> chain;
};

// Index 0 is the primary signature and index i is nested signature i - 1. The checks run in this
// order: the signed image digest against the computed one, the signer's signature, the chain at
// the chosen time, then revocation. The first failure becomes the result.
Outcome VerifyIndex(const Analysis& analysis, uint32_t index, const AuthenticodeSettings& settings, CrlCache* crls) {
  Outcome outcome;
  // With two nested signatures, indices 0 to 2 exist and index 3 returns kNoSignature.
  if (index > analysis.nested.size()) return outcome;  // kNoSignature
  if (index > 0 && analysis.nested_status[index - 1] != TrustResult::kSuccess) {
    outcome.result = analysis.nested_status[index - 1];
    return outcome;
  }
  const SignatureData& signature = index == 0 ? analysis.primary : analysis.nested[index - 1];
  auto digest = analysis.digests.find(signature.image_digest_oid);
  if (digest == analysis.digests.end()) {
    outcome.result = analysis.digests_done ? TrustResult::kUnsupportedAlgorithm : TrustResult::kFileError;
    return outcome;
  }
  if (digest->second != signature.image_digest) {
    outcome.result = TrustResult::kBadDigest;
    return outcome;
  }
  std::vector<OsslPtr<X509>> certs = ParseCertificates(signature.certificates);
  X509* signer = nullptr;
  outcome.result = VerifySignerOf(signature, certs, &signer);
  if (outcome.result != TrustResult::kSuccess) return outcome;

  std::optional<time_t> at;
  // A verified RFC 3161 token's time is preferred, then a countersignature's. If neither is found,
  // or in hash-only mode, or for a lifetime-signing signer, at stays empty and BuildChain judges
  // the chain at the current time.
  if (!settings.hash_only && !HasExtendedKeyUsage(signer, kOidLifetimeSigning)) {
    at = TimestampTime(signature);
    if (!at) at = CountersignatureTime(signature, certs, std::time(nullptr));
  }
  OsslPtr<STACK_OF(X509)> chain;
  // With hash_only, BuildChain accepts every chain error and checks no usage, so only the image
  // digest and the signer's signature decide the result.
  outcome.result = BuildChain(signer, certs, at, settings.hash_only, XKU_CODE_SIGN, &chain);
  if (outcome.result != TrustResult::kSuccess) return outcome;
  if (!settings.hash_only && settings.revocation_check_chain && !settings.cache_only_url_retrieval) {
    // crls already holds lists fetched by earlier calls, so a URL seen before is not fetched
    // again.
    outcome.result = CheckRevocation(chain.get(), certs, settings, crls);
    if (outcome.result != TrustResult::kSuccess) {
      sk_X509_pop_free(chain.release(), X509_free);
      return outcome;
    }
  }
  outcome.signer_count = signature.signer_count;
  for (int i = 0; i < sk_X509_num(chain.get()); ++i) {
    outcome.chain.push_back(DescribeCertificate(sk_X509_value(chain.get(), i)));
  }
  // The chain holds references of its own.
  sk_X509_pop_free(chain.release(), X509_free);
  return outcome;
}

}  // namespace

// ---- public interface --------------------------------------------------------

std::string TrustResultName(TrustResult result) {
  // Each enumerator maps to the name of the system error it stands for. A value outside the listed
  // ones falls out of the switch and is printed as eight hex digits, e.g. 0x0000002A; that is ten
  // characters plus the terminator, which fits in the buffer.
  switch (result) {
    case TrustResult::kSuccess:
      return "ERROR_SUCCESS";
    case TrustResult::kNoSignature:
      return "TRUST_E_NOSIGNATURE";
    case TrustResult::kSubjectFormUnknown:
      return "TRUST_E_SUBJECT_FORM_UNKNOWN";
    case TrustResult::kFileError:
      return "CRYPT_E_FILE_ERROR";
    case TrustResult::kMalformedSignature:
      return "CRYPT_E_ASN1_BADTAG";
    case TrustResult::kUnsupportedAlgorithm:
      return "NTE_BAD_ALGID";
    case TrustResult::kBadDigest:
      return "TRUST_E_BAD_DIGEST";
    case TrustResult::kHashValue:
      return "CRYPT_E_HASH_VALUE";
    case TrustResult::kSignerNotFound:
      return "CRYPT_E_SIGNER_NOT_FOUND";
    case TrustResult::kBadSignature:
      return "NTE_BAD_SIGNATURE";
    case TrustResult::kChaining:
      return "CERT_E_CHAINING";
    case TrustResult::kUntrustedRoot:
      return "CERT_E_UNTRUSTEDROOT";
    case TrustResult::kExpired:
      return "CERT_E_EXPIRED";
    case TrustResult::kWrongUsage:
      return "CERT_E_WRONG_USAGE";
    case TrustResult::kCertSignature:
      return "TRUST_E_CERT_SIGNATURE";
    case TrustResult::kBasicConstraints:
      return "TRUST_E_BASIC_CONSTRAINTS";
    case TrustResult::kRevoked:
      return "CERT_E_REVOKED";
    case TrustResult::kFail:
      return "TRUST_E_FAIL";
  }
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(result));
  return text;
}

// The analysis of the last file that Verify read, together with the identity it was read under.
struct AuthenticodeVerifier::Cache {
  bool valid = false;  // what follows describes the file `identity` names
  FileIdentity identity;
  // The result of ReadSignatures for that file. When it is not kSuccess, Verify returns it without
  // verifying anything.
  TrustResult status = TrustResult::kNoSignature;
  Analysis analysis;
  // Kept across files: a list fetched for one signature serves the next.
  CrlCache crls;
};

// Roots set by UseRoots. Each call installs them on its thread through ScopedRoots, in place of
// the built-in roots.
struct AuthenticodeVerifier::Roots {
  OsslPtr<X509_STORE> store;
};

// Results of the last Verify or VerifyImage, read by the accessors; Close and every new call
// replace them.
struct AuthenticodeVerifier::State {
  uint32_t secondary_count = 0;
  size_t signer_count = 0;
  std::vector<CertificateInfo> chain;
};

AuthenticodeVerifier::AuthenticodeVerifier() = default;
AuthenticodeVerifier::~AuthenticodeVerifier() = default;

// Reuses the cached analysis while the file's identity is unchanged. Otherwise it reads the table,
// parses the signatures and computes every needed image digest in one pass. Only the verification
// of index runs on each call.
TrustResult AuthenticodeVerifier::Verify(const base::FilePath& path, uint32_t index,
                                         const AuthenticodeSettings& settings) {
  // Closing first means an early failure leaves the accessors answering zero and empty, not the
  // previous file's results.
  Close();
  // Lasts until the call returns, so every chain built on this thread in the meantime uses the
  // roots given to UseRoots, if any.
  ScopedRoots roots(roots_ ? roots_->store.get() : nullptr);
  // O_NONBLOCK keeps the open of a FIFO from waiting; the S_ISREG check then refuses anything but
  // a regular file.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return TrustResult::kFileError;
  }
  // Times are combined into nanoseconds as seconds times 10^9 plus the nanosecond part; 5 s and
  // 250 ns give 5000000250.
  FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  // Any difference in device, inode, size or either time counts as another version of the file,
  // which is read afresh.
  if (!cache_ || !cache_->valid || !(cache_->identity == identity)) {
    auto cache = std::make_unique<Cache>();
    cache->valid = true;
    cache->identity = identity;
    // The CRL cache moves over from the old entry, so the lists already fetched and the fetch time
    // already spent carry over to this file.
    if (cache_) cache->crls = std::move(cache_->crls);
    FileSource source(fd.get(), identity.size);
    ImageLayout layout;
    cache->status = ReadSignatures(source, &cache->analysis, &layout);
    if (cache->status == TrustResult::kSuccess && !ComputeDigests(source, layout, &cache->analysis)) {
      cache->status = TrustResult::kFileError;
    }
    if (cache->status == TrustResult::kFileError) {
      // A read failed: nothing of this version is kept, a later call reads
      // again.
      cache->analysis = Analysis();
      cache->valid = false;
      cache_ = std::move(cache);
      state_ = std::make_unique<State>();
      return TrustResult::kFileError;
    }
    cache_ = std::move(cache);
  }
  state_ = std::make_unique<State>();
  // A parse failure stays cached, so the same unchanged file gives the same result without being
  // read again.
  if (cache_->status != TrustResult::kSuccess) return cache_->status;
  // Set before VerifyIndex so the count of nested signatures is known even when the chosen
  // signature fails.
  state_->secondary_count = static_cast<uint32_t>(cache_->analysis.nested.size());
  Outcome outcome = VerifyIndex(cache_->analysis, index, settings, &cache_->crls);
  if (outcome.result == TrustResult::kSuccess) {
    state_->signer_count = outcome.signer_count;
    state_->chain = std::move(outcome.chain);
  }
  return outcome.result;
}

// Runs the same steps as Verify on bytes in memory, but caches nothing. The analysis and a fresh
// CRL cache live only for this call, and Details, which reads the cache that Verify fills, knows
// nothing of this image.
TrustResult AuthenticodeVerifier::VerifyImage(std::string_view image, uint32_t index,
                                              const AuthenticodeSettings& settings) {
  Close();
  ScopedRoots roots(roots_ ? roots_->store.get() : nullptr);
  state_ = std::make_unique<State>();
  MemorySource source(image);
  Analysis analysis;
  ImageLayout layout;
  TrustResult status = ReadSignatures(source, &analysis, &layout);
  if (status != TrustResult::kSuccess) return status;
  if (!ComputeDigests(source, layout, &analysis)) return TrustResult::kFileError;
  state_->secondary_count = static_cast<uint32_t>(analysis.nested.size());
  CrlCache crls;
  Outcome outcome = VerifyIndex(analysis, index, settings, &crls);
  if (outcome.result == TrustResult::kSuccess) {
    state_->signer_count = outcome.signer_count;
    state_->chain = std::move(outcome.chain);
  }
  return outcome.result;
}

uint32_t AuthenticodeVerifier::secondary_signature_count() const { return state_ ? state_->secondary_count : 0; }

size_t AuthenticodeVerifier::signer_count() const { return state_ ? state_->signer_count : 0; }

// The reference stays valid until the next Verify, VerifyImage or Close replaces state_. With no
// state, the empty static list is returned.
const std::vector<CertificateInfo>& AuthenticodeVerifier::signer_chain() const {
  static const std::vector<CertificateInfo> kEmpty;
  return state_ ? state_->chain : kEmpty;
}

// Only the per-call results are dropped; the cached analysis and CRL lists stay for Details and
// later calls.
void AuthenticodeVerifier::Close() { state_.reset(); }

// Describes signature index from the last file Verify analysed, without verifying it. The signer
// is found only by issuer and serial. computed_image_digest stays empty when no digest was
// computed for the signature's OID.
std::optional<SignatureDetails> AuthenticodeVerifier::Details(uint32_t index) const {
  if (!cache_ || !cache_->valid || cache_->status != TrustResult::kSuccess) return std::nullopt;
  const Analysis& analysis = cache_->analysis;
  if (index > analysis.nested.size()) return std::nullopt;
  if (index > 0 && analysis.nested_status[index - 1] != TrustResult::kSuccess) return std::nullopt;
  const SignatureData& signature = index == 0 ? analysis.primary : analysis.nested[index - 1];
  SignatureDetails details;
  details.digest_oid = signature.image_digest_oid;
  details.signed_image_digest.assign(signature.image_digest);
  auto digest = analysis.digests.find(signature.image_digest_oid);
  if (digest != analysis.digests.end()) details.computed_image_digest = digest->second;
  const std::vector<OsslPtr<X509>> certs = ParseCertificates(signature.certificates);
  // The signer is named by issuer and serial number (IssuerAndSerialNumber).
  for (const OsslPtr<X509>& cert : certs) {
    unsigned char* issuer = nullptr;
    unsigned char* serial = nullptr;
    // With a null target pointer, i2d allocates the encoding itself; both buffers are freed below
    // whether or not they matched.
    const int issuer_size = i2d_X509_NAME(X509_get_issuer_name(cert.get()), &issuer);
    const int serial_size = i2d_ASN1_INTEGER(X509_get_serialNumber(cert.get()), &serial);
    // signer.issuer and signer.serial hold whole DER elements, tag and length included, so they
    // compare directly with these encodings.
    const bool match = issuer_size > 0 && serial_size > 0 &&
                       std::string_view(reinterpret_cast<const char*>(issuer), static_cast<size_t>(issuer_size)) ==
                           signature.signer.issuer &&
                       std::string_view(reinterpret_cast<const char*>(serial), static_cast<size_t>(serial_size)) ==
                           signature.signer.serial;
    OPENSSL_free(issuer);
    OPENSSL_free(serial);
    if (match) {
      details.signer = DescribeCertificate(cert.get());
      break;
    }
  }
  // Both kinds of timestamp count, and the time is the one Verify would
  // judge the chain at: an RFC 3161 token's first, else a countersignature's.
  details.timestamp_count = signature.timestamp_tokens.size() + signature.countersignatures.size();
  // Installed because the timestamp and countersignature checks build chains against the roots in
  // effect on this thread.
  ScopedRoots roots(roots_ ? roots_->store.get() : nullptr);
  std::optional<time_t> time = TimestampTime(signature);
  if (!time) time = CountersignatureTime(signature, certs, std::time(nullptr));
  if (time) details.timestamp = static_cast<int64_t>(*time);
  return details;
}

// Reads PEM certificates until PEM_read_bio_X509 fails. The stored roots are replaced only when at
// least one certificate was added; otherwise it returns false and the earlier roots stay.
bool AuthenticodeVerifier::UseRoots(std::string_view pem) {
  OsslPtr<X509_STORE> store(X509_STORE_new());
  OsslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!store || !bio) return false;
  int added = 0;
  while (OsslPtr<X509> cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    if (X509_STORE_add_cert(store.get(), cert.get()) == 1) ++added;
  }
  if (added == 0) return false;
  roots_ = std::make_unique<Roots>();
  roots_->store = std::move(store);
  return true;
}

// ---- embedded signature ------------------------------------------------------

struct EmbeddedSignature::Message {
  // Kept behind a unique_ptr, so moving an EmbeddedSignature never moves the analysis, and its
  // views into its own table stay valid.
  Analysis analysis;
};

EmbeddedSignature::EmbeddedSignature(std::unique_ptr<Message> message) : message_(std::move(message)) {}
EmbeddedSignature::EmbeddedSignature(EmbeddedSignature&&) noexcept = default;
EmbeddedSignature& EmbeddedSignature::operator=(EmbeddedSignature&&) noexcept = default;
EmbeddedSignature::~EmbeddedSignature() = default;

// Reads and parses the signatures only: no image digest is computed and nothing is verified. error
// is written only on failure.
std::optional<EmbeddedSignature> EmbeddedSignature::Query(const base::FilePath& path, uint32_t* error) {
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    *error = kCryptEFileError;
    return std::nullopt;
  }
  auto message = std::make_unique<Message>();
  FileSource source(fd.get(), static_cast<uint64_t>(st.st_size));
  ImageLayout layout;
  TrustResult result = ReadSignatures(source, &message->analysis, &layout);
  if (result != TrustResult::kSuccess) {
    *error = result == TrustResult::kFileError ? kCryptEFileError : kCryptENoMatch;
    return std::nullopt;
  }
  return EmbeddedSignature(std::move(message));
}

// Checks only the primary signer's signature over the signed content; the image digest, the chain
// and any timestamps are not checked. On failure, error receives the TrustResult's numeric value.
bool EmbeddedSignature::VerifySigner(uint32_t* error) const {
  const SignatureData& signature = message_->analysis.primary;
  std::vector<OsslPtr<X509>> certs = ParseCertificates(signature.certificates);
  X509* signer = nullptr;
  TrustResult result = VerifySignerOf(signature, certs, &signer);
  if (result == TrustResult::kSuccess) return true;
  *error = static_cast<uint32_t>(result);
  return false;
}

std::optional<std::string> GetCrypt32Version() { return GetDevOverride("CRYPT32_VERSION"); }

}  // namespace platform
