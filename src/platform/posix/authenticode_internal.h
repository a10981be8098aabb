// The parts of the Authenticode verifier that its files share: the image
// being read, the layout of its hashed parts, the parsed SignedData, and
// the steps of one signature's check. Private to src/platform/posix/.
//
//   authenticode_image_hash_openssl.cc    the certificate table, the image
//                                         hash over the file in one pass
//   authenticode_signature_openssl.cc     the SignedData, its signer, the
//                                         chain to the roots, timestamps
//   authenticode_revocation_openssl.cc    CRLs of the chain
//   authenticode_openssl.cc               one file's signatures and the
//                                         public interface
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/authenticode.h"
#include "platform/posix/der_reader.h"
#include "platform/posix/openssl_scoped.h"

namespace platform::authenticode_internal {

// Random access to the bytes of the file being verified.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual uint64_t size() const = 0;
  // `length` bytes at `offset`: a view into `buffer` (resized as needed) or
  // into memory the source holds. nullopt when they cannot be read.
  virtual std::optional<std::string_view> Read(uint64_t offset, size_t length, std::string* buffer) = 0;
};

class MemorySource : public ImageSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string_view> Read(uint64_t offset, size_t length, std::string*) override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    return bytes_.substr(static_cast<size_t>(offset), length);
  }

 private:
  std::string_view bytes_;
};

class FileSource : public ImageSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  std::optional<std::string_view> Read(uint64_t offset, size_t length, std::string* buffer) override {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    buffer->resize(length);
    size_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd_, buffer->data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // error, or the file shrank
      done += static_cast<size_t>(n);
    }
    return std::string_view(*buffer);
  }

 private:
  int fd_;
  uint64_t size_;
};

// The parts of the file the image hash covers: everything before the
// certificate table except the CheckSum field and the certificate-table
// directory entry.
struct ImageLayout {
  uint64_t checksum_offset = 0;
  uint64_t certificate_entry_offset = 0;
  uint64_t table_offset = 0;
  uint64_t table_size = 0;
};

// Where the image hash's parts and the certificate table lie in the file.
// kSuccess, or why the file cannot carry an Authenticode signature.
TrustResult ReadLayout(ImageSource& source, ImageLayout* layout);
// The PKCS#7 SignedData of the certificate table (its bytes up to the
// entry's end, padding included). The table must hold exactly one
// WIN_CERTIFICATE, revision 2.0 and of the PKCS#7 type, followed by zero
// bytes only: kNoSignature when its first entry is not such a one,
// kMalformedSignature when anything else follows it.
TrustResult TableSignedData(std::string_view table, std::string_view* signed_data);

// The digest algorithm of an OID; null for one this verifier does not support.
const EVP_MD* DigestForOid(const std::string& oid);
// The digest of `data`; nullopt when the crypto library fails.
std::optional<std::string> Digest(const EVP_MD* md, std::string_view data);
// Every digest in `oids` (each supported by DigestForOid) of the image hash
// of `layout`, by OID, in one pass over the file; false when a read fails.
bool ComputeImageDigests(ImageSource& source, const ImageLayout& layout, const std::vector<std::string>& oids,
                         std::map<std::string, std::string>* digests);

struct Attribute {
  std::string oid;
  std::vector<der::Element> values;
};

struct SignerPart {
  std::string_view issuer;  // Name, whole encoding
  std::string_view serial;  // INTEGER, whole encoding
  std::string digest_oid;
  std::string_view authenticated_attributes;  // [0], whole encoding
  std::vector<Attribute> authenticated;
  std::string_view encrypted_digest;
  std::vector<Attribute> unauthenticated;
};

struct SignatureData {
  std::string_view content;  // SpcIndirectDataContent value: what messageDigest covers
  std::string image_digest_oid;
  std::string_view image_digest;
  std::vector<std::string_view> certificates;  // DER of each
  size_t signer_count = 0;
  SignerPart signer;
  std::vector<std::string_view> nested;            // ContentInfo of each nested signature
  std::vector<std::string_view> timestamp_tokens;  // RFC 3161 tokens (ContentInfo)
  std::vector<std::string_view> countersignatures;  // PKCS#9 countersignatures (SignerInfo)
};

// Parses a ContentInfo holding an Authenticode SignedData. `content_info`
// may be followed by zero padding only.
TrustResult ParseSignature(std::string_view content_info, bool allow_padding, SignatureData* out);
// The certificates that parse (DER, nothing after them), in order.
std::vector<OsslPtr<X509>> ParseCertificates(const std::vector<std::string_view>& ders);
// Checks the signer of `signature` against the content and finds its
// certificate (*signer_out, owned by `certs`).
TrustResult VerifySignerOf(const SignatureData& signature, const std::vector<OsslPtr<X509>>& certs, X509** signer_out);
// Whether the certificate names `oid` among its extended key usages.
bool HasExtendedKeyUsage(X509* cert, const char* oid);
// The time of the first valid RFC 3161 timestamp over the signer's
// signature: its token verifies, names the signature's digest as its
// imprint, and its signer chains to the roots for time stamping.
std::optional<time_t> TimestampTime(const SignatureData& signature);
// The signing time of the first valid legacy (PKCS#9) countersignature of
// the signer's signature: its signer is among `certs` (the signature's
// certificates), its "messageDigest" is the digest of the signer's
// encryptedDigest, its signature over its attributes verifies, its
// "signingTime" is not later than `now`, and its signer chains to the
// roots for time stamping with every certificate valid at that time.
std::optional<time_t> CountersignatureTime(const SignatureData& signature, const std::vector<OsslPtr<X509>>& certs,
                                           time_t now);
// A context that builds the chain of `leaf` to the build's code-signing
// roots, with the signature's `certs` as the intermediates it may use (held
// by `untrusted` for as long as the context lives). `context` is null when
// it cannot be set up.
struct ChainContext {
  OsslPtr<STACK_OF(X509)> untrusted;
  OsslPtr<X509_STORE_CTX> context;
};
ChainContext NewChainContext(X509* leaf, const std::vector<OsslPtr<X509>>& certs);
// Builds the chain of `leaf` to the roots. With `lenient`, no check fails
// it and the chain is as far as it could be built.
TrustResult BuildChain(X509* leaf, const std::vector<OsslPtr<X509>>& certs, std::optional<time_t> at, bool lenient,
                       uint32_t usage, OsslPtr<STACK_OF(X509)>* chain_out);
// What the public interface reports of one certificate of a chain.
CertificateInfo DescribeCertificate(X509* cert);
// The build's code-signing roots, parsed once. X509_STORE is safe to share
// between threads for verification. While a ScopedRoots lives on the
// calling thread, its roots instead (RootsInEffect).
X509_STORE* CodeSigningRoots();
// A verifier's own roots (AuthenticodeVerifier::UseRoots) for the duration
// of one of its calls on this thread; null leaves the build's.
class ScopedRoots {
 public:
  explicit ScopedRoots(X509_STORE* roots);
  ~ScopedRoots();
  ScopedRoots(const ScopedRoots&) = delete;
  ScopedRoots& operator=(const ScopedRoots&) = delete;

 private:
  X509_STORE* previous_;
};
// The roots of the innermost ScopedRoots of this thread, or null.
X509_STORE* RootsInEffect();

// Revocation lists fetched for one verifier, by URL (nullopt: the fetch
// failed; not tried again), and the time its fetches took together.
struct CrlCache {
  std::map<std::string, std::optional<std::string>> lists;
  int64_t fetch_time_ms = 0;
};

// Whether a certificate of `chain` (its root aside) is revoked by a list
// that one of the chain's certificates offers. Lists that cannot be
// fetched (within the settings' time limits), parsed or trusted count as
// unavailable, which the system's Authenticode policy accepts (an offline
// revocation server), and the validity period of the certificates was
// checked before; only a certificate found on a valid list of its issuer
// fails. kFail when the settings' stop event ends the check.
TrustResult CheckRevocation(STACK_OF(X509) * chain, const std::vector<OsslPtr<X509>>& certs,
                            const AuthenticodeSettings& settings, CrlCache* cache);

}  // namespace platform::authenticode_internal
