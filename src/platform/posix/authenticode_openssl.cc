// Authenticode verification on OpenSSL (the stand-in for WinVerifyTrust).
//
// The structures OpenSSL has no type for (the certificate table, the
// Authenticode SignedData with its SpcIndirectDataContent, the signer's
// attributes) are walked with the bounds-checked DER reader, so the bytes a
// digest or a signature covers are exactly the bytes in the file. OpenSSL
// does the cryptography, parses certificates, builds chains and checks
// RFC 3161 timestamp tokens.
#include "platform/authenticode.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include "base/pe_image.h"
#include "platform/dev_override.h"
#include "platform/http.h"
#include "platform/posix/der_reader.h"
#include "verification_keys.h"

namespace platform {
namespace {

// ---- constants ---------------------------------------------------------------

constexpr char kOidSignedData[] = "1.2.840.113549.1.7.2";
constexpr char kOidSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kOidSpcPeImageData[] = "1.3.6.1.4.1.311.2.1.15";
constexpr char kOidContentType[] = "1.2.840.113549.1.9.3";
constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kOidNestedSignature[] = "1.3.6.1.4.1.311.2.4.1";
constexpr char kOidRfc3161Timestamp[] = "1.3.6.1.4.1.311.3.3.1";
constexpr char kOidLifetimeSigning[] = "1.3.6.1.4.1.311.10.3.13";

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the data.
constexpr size_t kWinCertificateHeaderSize = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;

// A certificate table is a few kilobytes (one signature with its chain and
// nested signatures); anything far larger is refused rather than held.
constexpr uint64_t kMaxCertificateTableSize = 8u << 20;
// More nested signatures than any signing tool makes; a table with more is
// refused rather than checked one by one.
constexpr size_t kMaxNestedSignatures = 64;
// The PE headers must lie in this many first bytes of the file.
constexpr size_t kHeaderPrefixSize = 1u << 20;
// The file is hashed in chunks of this size (the only buffer that grows
// with the work).
constexpr size_t kChunkSize = 2u << 20;
// Below this size a chunk is hashed on one thread.
constexpr size_t kParallelThreshold = 256u << 10;

// Revocation lists: where they may come from, how many are fetched for one
// verification, how large and how slow one may be.
constexpr size_t kMaxCrlUrlsPerCertificate = 4;
constexpr size_t kMaxCrlFetches = 16;
constexpr size_t kMaxCrlSize = 4u << 20;
constexpr int64_t kCrlTimeoutMs = 15000;
constexpr char kCrlUserAgent[] = "Tavrix-Lite-Installer-CRL/1.0";

// Error codes of the embedded-signature queries (the system's values).
constexpr uint32_t kCryptENoMatch = 0x80092009;
constexpr uint32_t kCryptEFileError = 0x80092003;

// ---- OpenSSL ownership -------------------------------------------------------

struct OpenSslFree {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIO* p) const { BIO_free_all(p); }
  void operator()(PKCS7* p) const { PKCS7_free(p); }
  void operator()(TS_VERIFY_CTX* p) const { TS_VERIFY_CTX_free(p); }
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
  void operator()(EXTENDED_KEY_USAGE* p) const { EXTENDED_KEY_USAGE_free(p); }
  void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
  void operator()(STACK_OF(X509_CRL) * p) const { sk_X509_CRL_pop_free(p, X509_CRL_free); }
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
  void operator()(CRL_DIST_POINTS* p) const { CRL_DIST_POINTS_free(p); }
};
template <typename T>
using OsslPtr = std::unique_ptr<T, OpenSslFree>;

// The build's code-signing roots, parsed once. X509_STORE is safe to share
// between threads for verification.
X509_STORE* CodeSigningRoots() {
  static X509_STORE* const store = [] {
    X509_STORE* roots = X509_STORE_new();
    if (!roots) return roots;
    OsslPtr<BIO> bio(BIO_new_mem_buf(verification_keys::kCodeSigningRootsPem, -1));
    while (bio) {
      OsslPtr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      if (!cert) break;
      X509_STORE_add_cert(roots, cert.get());
    }
    return roots;
  }();
  return store;
}

// ---- digests -----------------------------------------------------------------

const EVP_MD* DigestForOid(const std::string& oid) {
  if (oid == "1.3.14.3.2.26") return EVP_sha1();
  if (oid == "2.16.840.1.101.3.4.2.1") return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

std::optional<std::string> Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), length);
}

// Several digests of one stream of bytes. Large chunks are hashed on two
// threads at once (each digest is sequential, but different digests are
// independent), so a dual-signed file costs about as much as its slower
// digest.
class MultiDigest {
 public:
  bool Init(const std::vector<const EVP_MD*>& mds) {
    for (const EVP_MD* md : mds) {
      OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
      if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
      contexts_.push_back(std::move(ctx));
    }
    return true;
  }

  // Hashes `chunk` into every digest. `meanwhile` runs on the calling
  // thread while another thread hashes (reading the next chunk, say); its
  // result is returned in *meanwhile_ok.
  template <typename Meanwhile>
  bool Update(std::string_view chunk, Meanwhile&& meanwhile, bool* meanwhile_ok) {
    if (contexts_.size() > 1 && chunk.size() >= kParallelThreshold) {
      bool worker_ok = true;
      std::optional<std::thread> worker;
      try {
        worker.emplace([&] { worker_ok = UpdateEvery(chunk, 1); });
      } catch (...) {
        // No thread could be started: everything happens here.
        worker.reset();
        worker_ok = UpdateEvery(chunk, 1);
      }
      *meanwhile_ok = meanwhile();
      bool ok = UpdateEvery(chunk, 0);
      if (worker) worker->join();
      return ok && worker_ok;
    }
    bool ok = UpdateEvery(chunk, 0) && UpdateEvery(chunk, 1);
    *meanwhile_ok = meanwhile();
    return ok;
  }

  bool Final(std::vector<std::string>* digests) {
    for (auto& ctx : contexts_) {
      unsigned char out[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return false;
      digests->emplace_back(reinterpret_cast<char*>(out), length);
    }
    return true;
  }

 private:
  // Updates the contexts with even (parity 0) or odd (parity 1) positions.
  bool UpdateEvery(std::string_view chunk, size_t parity) {
    for (size_t i = parity; i < contexts_.size(); i += 2) {
      if (EVP_DigestUpdate(contexts_[i].get(), chunk.data(), chunk.size()) != 1) return false;
    }
    return true;
  }

  std::vector<OsslPtr<EVP_MD_CTX>> contexts_;
};

// ---- the image being verified ------------------------------------------------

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

// A file descriptor closed on destruction.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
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
  bool operator==(const FileIdentity&) const = default;
};

uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}
uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The parts of the file the image hash covers: everything before the
// certificate table except the CheckSum field and the certificate-table
// directory entry.
struct ImageLayout {
  uint64_t checksum_offset = 0;
  uint64_t certificate_entry_offset = 0;
  uint64_t table_offset = 0;
  uint64_t table_size = 0;
};

TrustResult ReadLayout(ImageSource& source, ImageLayout* layout) {
  std::string buffer;
  size_t prefix_size = static_cast<size_t>(std::min<uint64_t>(source.size(), kHeaderPrefixSize));
  std::optional<std::string_view> prefix = source.Read(0, prefix_size, &buffer);
  if (!prefix) return TrustResult::kFileError;
  std::optional<installer::PeImage> image = installer::PeImage::Parse(*prefix);
  if (!image) return TrustResult::kSubjectFormUnknown;
  std::optional<size_t> entry_offset = image->data_directory_offset(installer::kDirectoryCertificate);
  std::optional<installer::DataDirectory> entry = image->GetDataDirectory(installer::kDirectoryCertificate);
  if (!entry_offset || !entry || (entry->address == 0 && entry->size == 0)) return TrustResult::kNoSignature;
  if (entry->address == 0 || entry->size == 0) return TrustResult::kNoSignature;
  layout->checksum_offset = image->checksum_offset();
  layout->certificate_entry_offset = *entry_offset;
  layout->table_offset = entry->address;
  layout->table_size = entry->size;
  // The table must end the file, so that no byte outside the hash follows
  // it, and must follow the headers' hashed parts.
  if (layout->table_offset + layout->table_size != source.size()) return TrustResult::kSubjectFormUnknown;
  if (layout->checksum_offset + 4 > layout->certificate_entry_offset ||
      layout->certificate_entry_offset + 8 > layout->table_offset) {
    return TrustResult::kSubjectFormUnknown;
  }
  if (layout->table_size > kMaxCertificateTableSize) return TrustResult::kMalformedSignature;
  return TrustResult::kSuccess;
}

// The first PKCS#7 SignedData of the certificate table (its bytes up to
// the entry's end, padding included).
std::optional<std::string_view> FirstSignedData(std::string_view table) {
  size_t pos = 0;
  while (table.size() - pos >= kWinCertificateHeaderSize) {
    uint32_t length = Le32(table, pos);
    if (length < kWinCertificateHeaderSize || length > table.size() - pos) return std::nullopt;
    if (Le16(table, pos + 4) == kWinCertRevision2 && Le16(table, pos + 6) == kWinCertTypePkcsSignedData) {
      return table.substr(pos + kWinCertificateHeaderSize, length - kWinCertificateHeaderSize);
    }
    size_t step = (static_cast<size_t>(length) + 7) & ~static_cast<size_t>(7);
    if (step > table.size() - pos) break;
    pos += step;
  }
  return std::nullopt;
}

// ---- the Authenticode SignedData ---------------------------------------------

struct Attribute {
  std::string oid;
  std::vector<der::Element> values;
};

// A SET OF Attribute; nullopt when malformed.
std::optional<std::vector<Attribute>> ParseAttributes(std::string_view set_value) {
  std::vector<Attribute> attributes;
  der::Reader reader(set_value);
  while (!reader.empty()) {
    std::optional<der::Element> attribute = reader.Expect(der::kSequence);
    if (!attribute) return std::nullopt;
    der::Reader fields(attribute->value);
    std::optional<der::Element> oid = fields.Expect(der::kOid);
    std::optional<der::Element> values = fields.Expect(der::kSet);
    if (!oid || !values || !fields.empty()) return std::nullopt;
    Attribute parsed;
    parsed.oid = der::OidText(oid->value);
    if (parsed.oid.empty()) return std::nullopt;
    der::Reader value_reader(values->value);
    while (!value_reader.empty()) {
      std::optional<der::Element> value = value_reader.Next();
      if (!value) return std::nullopt;
      parsed.values.push_back(*value);
    }
    attributes.push_back(std::move(parsed));
  }
  return attributes;
}

// AlgorithmIdentifier: the algorithm's OID (parameters ignored).
std::optional<std::string> ParseAlgorithm(const der::Element& element) {
  der::Reader fields(element.value);
  std::optional<der::Element> oid = fields.Expect(der::kOid);
  if (!oid) return std::nullopt;
  if (!fields.empty() && (!fields.Next() || !fields.empty())) return std::nullopt;
  std::string text = der::OidText(oid->value);
  if (text.empty()) return std::nullopt;
  return text;
}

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
};

// Parses a ContentInfo holding an Authenticode SignedData. `content_info`
// may be followed by zero padding only.
TrustResult ParseSignature(std::string_view content_info, bool allow_padding, SignatureData* out) {
  der::Reader outer(content_info);
  std::optional<der::Element> info = outer.Expect(der::kSequence);
  if (!info) return TrustResult::kMalformedSignature;
  std::string_view rest = outer.rest();
  if (!allow_padding && !rest.empty()) return TrustResult::kMalformedSignature;
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != 0; })) return TrustResult::kMalformedSignature;

  der::Reader info_fields(info->value);
  std::optional<der::Element> type = info_fields.Expect(der::kOid);
  std::optional<der::Element> explicit_content = info_fields.Expect(der::ContextConstructed(0));
  if (!type || der::OidText(type->value) != kOidSignedData || !explicit_content || !info_fields.empty()) {
    return TrustResult::kMalformedSignature;
  }
  der::Reader wrapper(explicit_content->value);
  std::optional<der::Element> signed_data = wrapper.Expect(der::kSequence);
  if (!signed_data || !wrapper.empty()) return TrustResult::kMalformedSignature;

  der::Reader sd(signed_data->value);
  std::optional<der::Element> version = sd.Expect(der::kInteger);
  std::optional<der::Element> digest_algorithms = sd.Expect(der::kSet);
  std::optional<der::Element> encap = sd.Expect(der::kSequence);
  if (!version || !digest_algorithms || !encap) return TrustResult::kMalformedSignature;
  std::optional<der::Element> certificates = sd.Optional(der::ContextConstructed(0));
  sd.Optional(der::ContextConstructed(1));  // CRLs: not used
  std::optional<der::Element> signer_infos = sd.Expect(der::kSet);
  if (!signer_infos || !sd.empty()) return TrustResult::kMalformedSignature;

  // contentInfo: SpcIndirectDataContent.
  der::Reader encap_fields(encap->value);
  std::optional<der::Element> encap_type = encap_fields.Expect(der::kOid);
  std::optional<der::Element> encap_explicit = encap_fields.Expect(der::ContextConstructed(0));
  if (!encap_type || der::OidText(encap_type->value) != kOidSpcIndirectData || !encap_explicit ||
      !encap_fields.empty()) {
    return TrustResult::kMalformedSignature;
  }
  der::Reader indirect_wrapper(encap_explicit->value);
  std::optional<der::Element> indirect = indirect_wrapper.Expect(der::kSequence);
  if (!indirect || !indirect_wrapper.empty()) return TrustResult::kMalformedSignature;
  out->content = indirect->value;
  der::Reader indirect_fields(indirect->value);
  std::optional<der::Element> data = indirect_fields.Expect(der::kSequence);
  std::optional<der::Element> digest_info = indirect_fields.Expect(der::kSequence);
  if (!data || !digest_info || !indirect_fields.empty()) return TrustResult::kMalformedSignature;
  der::Reader data_fields(data->value);
  std::optional<der::Element> data_type = data_fields.Expect(der::kOid);
  if (!data_type || der::OidText(data_type->value) != kOidSpcPeImageData) return TrustResult::kMalformedSignature;
  der::Reader digest_fields(digest_info->value);
  std::optional<der::Element> digest_algorithm = digest_fields.Expect(der::kSequence);
  std::optional<der::Element> digest = digest_fields.Expect(der::kOctetString);
  if (!digest_algorithm || !digest || !digest_fields.empty()) return TrustResult::kMalformedSignature;
  std::optional<std::string> digest_oid = ParseAlgorithm(*digest_algorithm);
  if (!digest_oid) return TrustResult::kMalformedSignature;
  out->image_digest_oid = *digest_oid;
  out->image_digest = digest->value;

  if (certificates) {
    der::Reader certs(certificates->value);
    while (!certs.empty()) {
      std::optional<der::Element> cert = certs.Next();
      if (!cert) return TrustResult::kMalformedSignature;
      // Other certificate choices (attribute certificates) are skipped.
      if (cert->tag == der::kSequence) out->certificates.push_back(cert->whole);
    }
  }

  // signerInfos: Authenticode has exactly one.
  der::Reader signers(signer_infos->value);
  std::optional<der::Element> signer_info;
  while (!signers.empty()) {
    std::optional<der::Element> element = signers.Expect(der::kSequence);
    if (!element) return TrustResult::kMalformedSignature;
    if (!signer_info) signer_info = element;
    ++out->signer_count;
  }
  if (out->signer_count != 1) return TrustResult::kMalformedSignature;

  der::Reader si(signer_info->value);
  std::optional<der::Element> si_version = si.Expect(der::kInteger);
  std::optional<der::Element> issuer_and_serial = si.Expect(der::kSequence);
  std::optional<der::Element> si_digest = si.Expect(der::kSequence);
  std::optional<der::Element> authenticated = si.Optional(der::ContextConstructed(0));
  std::optional<der::Element> encryption = si.Expect(der::kSequence);
  std::optional<der::Element> encrypted_digest = si.Expect(der::kOctetString);
  std::optional<der::Element> unauthenticated = si.Optional(der::ContextConstructed(1));
  if (!si_version || si_version->value != std::string_view("\x01", 1) || !issuer_and_serial || !si_digest ||
      !authenticated || !encryption || !encrypted_digest || !si.empty()) {
    return TrustResult::kMalformedSignature;
  }
  der::Reader ias(issuer_and_serial->value);
  std::optional<der::Element> issuer = ias.Expect(der::kSequence);
  std::optional<der::Element> serial = ias.Expect(der::kInteger);
  if (!issuer || !serial || !ias.empty()) return TrustResult::kMalformedSignature;
  std::optional<std::string> signer_digest = ParseAlgorithm(*si_digest);
  if (!signer_digest) return TrustResult::kMalformedSignature;
  std::optional<std::vector<Attribute>> auth_attributes = ParseAttributes(authenticated->value);
  if (!auth_attributes) return TrustResult::kMalformedSignature;
  std::vector<Attribute> unauth_attributes;
  if (unauthenticated) {
    std::optional<std::vector<Attribute>> parsed = ParseAttributes(unauthenticated->value);
    if (!parsed) return TrustResult::kMalformedSignature;
    unauth_attributes = std::move(*parsed);
  }
  out->signer.issuer = issuer->whole;
  out->signer.serial = serial->whole;
  out->signer.digest_oid = *signer_digest;
  out->signer.authenticated_attributes = authenticated->whole;
  out->signer.authenticated = std::move(*auth_attributes);
  out->signer.encrypted_digest = encrypted_digest->value;
  out->signer.unauthenticated = std::move(unauth_attributes);
  for (const Attribute& attribute : out->signer.unauthenticated) {
    std::vector<std::string_view>* target = nullptr;
    if (attribute.oid == kOidNestedSignature) target = &out->nested;
    if (attribute.oid == kOidRfc3161Timestamp) target = &out->timestamp_tokens;
    if (!target) continue;
    for (const der::Element& value : attribute.values) {
      if (value.tag == der::kSequence) target->push_back(value.whole);
    }
  }
  return TrustResult::kSuccess;
}

// ---- the signer --------------------------------------------------------------

std::vector<OsslPtr<X509>> ParseCertificates(const std::vector<std::string_view>& ders) {
  std::vector<OsslPtr<X509>> certs;
  for (std::string_view der_bytes : ders) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der_bytes.data());
    OsslPtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der_bytes.size())));
    if (cert && p == reinterpret_cast<const unsigned char*>(der_bytes.data() + der_bytes.size())) {
      certs.push_back(std::move(cert));
    }
  }
  return certs;
}

X509* FindCertificate(const std::vector<OsslPtr<X509>>& certs, std::string_view issuer_der,
                      std::string_view serial_der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(issuer_der.data());
  OsslPtr<X509_NAME> issuer(d2i_X509_NAME(nullptr, &p, static_cast<long>(issuer_der.size())));
  p = reinterpret_cast<const unsigned char*>(serial_der.data());
  OsslPtr<ASN1_INTEGER> serial(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial_der.size())));
  if (!issuer || !serial) return nullptr;
  for (const auto& cert : certs) {
    if (X509_NAME_cmp(X509_get_issuer_name(cert.get()), issuer.get()) == 0 &&
        ASN1_INTEGER_cmp(X509_get0_serialNumber(cert.get()), serial.get()) == 0) {
      return cert.get();
    }
  }
  return nullptr;
}

const Attribute* FindAttribute(const std::vector<Attribute>& attributes, const char* oid, bool* duplicate) {
  const Attribute* found = nullptr;
  for (const Attribute& attribute : attributes) {
    if (attribute.oid != oid) continue;
    if (found) *duplicate = true;
    found = &attribute;
  }
  return found;
}

// Checks the signer of `signature` against the content and finds its
// certificate (*signer_out, owned by `certs`).
TrustResult VerifySignerOf(const SignatureData& signature, const std::vector<OsslPtr<X509>>& certs, X509** signer_out) {
  const SignerPart& signer = signature.signer;
  const EVP_MD* md = DigestForOid(signer.digest_oid);
  if (!md) return TrustResult::kUnsupportedAlgorithm;
  X509* cert = FindCertificate(certs, signer.issuer, signer.serial);
  if (!cert) return TrustResult::kSignerNotFound;

  // Exactly one "messageDigest" with one value; "contentType", when given,
  // names the content that is there.
  bool duplicate = false;
  const Attribute* message_digest = FindAttribute(signer.authenticated, kOidMessageDigest, &duplicate);
  const Attribute* content_type = FindAttribute(signer.authenticated, kOidContentType, &duplicate);
  if (duplicate || !message_digest || message_digest->values.size() != 1 ||
      message_digest->values[0].tag != der::kOctetString) {
    return TrustResult::kMalformedSignature;
  }
  if (content_type && (content_type->values.size() != 1 || content_type->values[0].tag != der::kOid ||
                       der::OidText(content_type->values[0].value) != kOidSpcIndirectData)) {
    return TrustResult::kMalformedSignature;
  }
  std::optional<std::string> content_digest = Digest(md, signature.content);
  if (!content_digest) return TrustResult::kUnsupportedAlgorithm;
  if (*content_digest != message_digest->values[0].value) return TrustResult::kHashValue;

  // The signature covers the attributes encoded as a SET (tag 0x31 in place
  // of the implicit [0]).
  std::string signed_bytes(signer.authenticated_attributes);
  signed_bytes[0] = static_cast<char>(der::kSet);
  EVP_PKEY* key = X509_get0_pubkey(cert);
  OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) {
    return TrustResult::kUnsupportedAlgorithm;
  }
  if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signer.encrypted_digest.data()),
                       signer.encrypted_digest.size(), reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                       signed_bytes.size()) != 1) {
    return TrustResult::kBadSignature;
  }
  *signer_out = cert;
  return TrustResult::kSuccess;
}

// ---- chains and time ---------------------------------------------------------

TrustResult ChainError(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TrustResult::kExpired;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TrustResult::kChaining;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TrustResult::kUntrustedRoot;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return TrustResult::kCertSignature;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return TrustResult::kBasicConstraints;
    case X509_V_ERR_INVALID_PURPOSE:
      return TrustResult::kWrongUsage;
    case X509_V_ERR_CERT_REVOKED:
      return TrustResult::kRevoked;
    default:
      return TrustResult::kFail;
  }
}

bool HasExtendedKeyUsage(X509* cert, const char* oid) {
  OsslPtr<EXTENDED_KEY_USAGE> usages(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  if (!usages) return false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
    char text[128];
    int length = OBJ_obj2txt(text, sizeof(text), sk_ASN1_OBJECT_value(usages.get(), i), 1);
    if (length > 0 && static_cast<size_t>(length) < sizeof(text) && std::strcmp(text, oid) == 0) return true;
  }
  return false;
}

// Every certificate of the chain allows `usage` (XKU_CODE_SIGN or
// XKU_TIMESTAMP) when it restricts its usages at all; the leaf allows
// digital signatures when it restricts its key usage.
bool ChainAllows(STACK_OF(X509) * chain, uint32_t usage) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    uint32_t extended = X509_get_extended_key_usage(cert);
    if (extended != UINT32_MAX && (extended & usage) == 0) return false;
    if (i == 0) {
      uint32_t key_usage = X509_get_key_usage(cert);
      if (key_usage != UINT32_MAX && (key_usage & KU_DIGITAL_SIGNATURE) == 0) return false;
    }
  }
  return true;
}

// ---- revocation ----------------------------------------------------------------

// Revocation lists fetched for one verifier, by URL (nullopt: the fetch
// failed; not tried again).
using CrlCache = std::map<std::string, std::optional<std::string>>;

// The http(s) addresses of the CRL distribution points a certificate
// offers.
std::vector<std::string> CrlUrls(X509* cert) {
  std::vector<std::string> urls;
  OsslPtr<CRL_DIST_POINTS> points(
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    if (!point || !point->distpoint || point->distpoint->type != 0) continue;
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (!name || name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<size_t>(ASN1_STRING_length(uri)));
      if ((url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) &&
          url.find_first_of(std::string("\0\r\n ", 4)) == std::string::npos &&
          urls.size() < kMaxCrlUrlsPerCertificate) {
        urls.push_back(url);
      }
    }
  }
  return urls;
}

// The body of a 200 answer to `url`, at most kMaxCrlSize bytes.
std::optional<std::string> FetchCrl(const std::string& url) {
  HttpError error;
  std::unique_ptr<HttpSession> session = HttpSession::Open(kCrlUserAgent, &error);
  if (!session) return std::nullopt;
  HttpRequestOptions options;
  options.connect_timeout_ms = kCrlTimeoutMs;
  options.receive_timeout_ms = kCrlTimeoutMs;
  std::unique_ptr<HttpRequest> request = session->OpenUrl(url, options, &error);
  if (!request || request->status_code() != 200) return std::nullopt;
  std::string body;
  char buffer[16384];
  while (true) {
    int64_t n = request->Read(buffer, sizeof(buffer));
    if (n < 0) return std::nullopt;
    if (n == 0) return body;
    if (body.size() + static_cast<size_t>(n) > kMaxCrlSize) return std::nullopt;
    body.append(buffer, static_cast<size_t>(n));
  }
}

OsslPtr<X509_CRL> ParseCrl(const std::string& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  OsslPtr<X509_CRL> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (crl) return crl;
  OsslPtr<BIO> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  return crl;
}

// Whether a certificate of `chain` (its root aside) is revoked by a list
// that one of the chain's certificates offers. Lists that cannot be
// fetched, parsed or trusted count as unavailable, which the system's
// Authenticode policy accepts (an offline revocation server), and the
// validity period of the certificates was checked before; only a
// certificate found on a valid list of its issuer fails.
TrustResult CheckRevocation(STACK_OF(X509) * chain, const std::vector<OsslPtr<X509>>& certs, CrlCache* cache) {
  OsslPtr<STACK_OF(X509_CRL)> crls(sk_X509_CRL_new_null());
  if (!crls) return TrustResult::kFail;
  size_t fetches = 0;
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    for (const std::string& url : CrlUrls(sk_X509_value(chain, i))) {
      auto found = cache->find(url);
      if (found == cache->end()) {
        if (fetches++ >= kMaxCrlFetches) break;
        found = cache->emplace(url, FetchCrl(url)).first;
      }
      if (!found->second) continue;
      OsslPtr<X509_CRL> crl = ParseCrl(*found->second);
      if (crl && sk_X509_CRL_push(crls.get(), crl.get())) crl.release();
    }
  }
  if (sk_X509_CRL_num(crls.get()) == 0) return TrustResult::kSuccess;

  X509_STORE* roots = CodeSigningRoots();
  OsslPtr<STACK_OF(X509)> untrusted(sk_X509_new_null());
  OsslPtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  if (!roots || !untrusted || !ctx) return TrustResult::kFail;
  for (const auto& cert : certs) {
    if (!sk_X509_push(untrusted.get(), cert.get())) return TrustResult::kFail;
  }
  if (X509_STORE_CTX_init(ctx.get(), roots, sk_X509_value(chain, 0), untrusted.get()) != 1) return TrustResult::kFail;
  X509_STORE_CTX_set0_crls(ctx.get(), crls.get());
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_STORE_CTX_set_verify_cb(ctx.get(), [](int ok, X509_STORE_CTX* store_ctx) {
    return (ok || X509_STORE_CTX_get_error(store_ctx) != X509_V_ERR_CERT_REVOKED) ? 1 : 0;
  });
  if (X509_verify_cert(ctx.get()) != 1) {
    return X509_STORE_CTX_get_error(ctx.get()) == X509_V_ERR_CERT_REVOKED ? TrustResult::kRevoked
                                                                          : TrustResult::kSuccess;
  }
  return TrustResult::kSuccess;
}

// Builds the chain of `leaf` to the roots. With `lenient`, no check fails
// it and the chain is as far as it could be built.
TrustResult BuildChain(X509* leaf, const std::vector<OsslPtr<X509>>& certs, std::optional<time_t> at, bool lenient,
                       uint32_t usage, OsslPtr<STACK_OF(X509)>* chain_out) {
  X509_STORE* roots = CodeSigningRoots();
  OsslPtr<STACK_OF(X509)> untrusted(sk_X509_new_null());
  OsslPtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  if (!roots || !untrusted || !ctx) return TrustResult::kFail;
  for (const auto& cert : certs) {
    if (!sk_X509_push(untrusted.get(), cert.get())) return TrustResult::kFail;
  }
  if (X509_STORE_CTX_init(ctx.get(), roots, leaf, untrusted.get()) != 1) return TrustResult::kFail;
  if (at) X509_STORE_CTX_set_time(ctx.get(), 0, *at);
  if (lenient) X509_STORE_CTX_set_verify_cb(ctx.get(), [](int, X509_STORE_CTX*) { return 1; });
  int verified = X509_verify_cert(ctx.get());
  if (!lenient) {
    if (verified != 1) return ChainError(X509_STORE_CTX_get_error(ctx.get()));
    if (!ChainAllows(X509_STORE_CTX_get0_chain(ctx.get()), usage)) return TrustResult::kWrongUsage;
  }
  chain_out->reset(X509_STORE_CTX_get1_chain(ctx.get()));
  if (!*chain_out) return TrustResult::kFail;
  return TrustResult::kSuccess;
}

std::optional<time_t> AsnTimeToUnix(const ASN1_TIME* time) {
  struct tm parts = {};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return timegm(&parts);
}

// The time of the first valid RFC 3161 timestamp over the signer's
// signature: its token verifies, names the signature's digest as its
// imprint, and its signer chains to the roots for time stamping.
std::optional<time_t> TimestampTime(const SignatureData& signature) {
  for (std::string_view token_der : signature.timestamp_tokens) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token_der.data());
    OsslPtr<PKCS7> token(d2i_PKCS7(nullptr, &p, static_cast<long>(token_der.size())));
    if (!token || p != reinterpret_cast<const unsigned char*>(token_der.data() + token_der.size())) continue;
    OsslPtr<TS_VERIFY_CTX> ctx(TS_VERIFY_CTX_new());
    X509_STORE* roots = CodeSigningRoots();
    if (!ctx || !roots) continue;
    BIO* data = BIO_new_mem_buf(signature.signer.encrypted_digest.data(),
                                static_cast<int>(signature.signer.encrypted_digest.size()));
    if (!data) continue;
    TS_VERIFY_CTX_set_data(ctx.get(), data);  // owned by ctx from here
    if (X509_STORE_up_ref(roots) != 1) continue;
    TS_VERIFY_CTX_set_store(ctx.get(), roots);  // owned by ctx (one reference)
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) continue;
    OsslPtr<TS_TST_INFO> info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) continue;
    std::optional<time_t> time = AsnTimeToUnix(TS_TST_INFO_get_time(info.get()));
    if (time) return time;
  }
  return std::nullopt;
}

CertificateInfo DescribeCertificate(X509* cert) {
  CertificateInfo info;
  int length = i2d_X509(cert, nullptr);
  if (length > 0) {
    info.der.resize(static_cast<size_t>(length));
    unsigned char* p = reinterpret_cast<unsigned char*>(info.der.data());
    i2d_X509(cert, &p);
  }
  if (const ASN1_INTEGER* serial = X509_get0_serialNumber(cert)) {
    // The DER content octets of the INTEGER, sign byte included, reversed.
    int content_length = i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(serial), nullptr);
    std::string encoded(static_cast<size_t>(std::max(content_length, 0)), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(encoded.data());
    if (content_length > 0 && i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(serial), &p) == content_length) {
      der::Reader reader(encoded);
      if (std::optional<der::Element> integer = reader.Expect(der::kInteger)) {
        info.serial_number.assign(integer->value.rbegin(), integer->value.rend());
      }
    }
  }
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, cert);
  if (algorithm) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    char text[128];
    int text_length = OBJ_obj2txt(text, sizeof(text), object, 1);
    if (text_length > 0 && static_cast<size_t>(text_length) < sizeof(text)) info.signature_algorithm = text;
  }
  if (const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert)) {
    info.public_key.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)),
                           static_cast<size_t>(ASN1_STRING_length(bits)));
    // OpenSSL keeps the unused-bits count in the string's flags.
    if (bits->flags & ASN1_STRING_FLAG_BITS_LEFT)
      info.public_key_unused_bits = static_cast<uint32_t>(bits->flags & 0x07);
  }
  return info;
}

// ---- one file's signatures ---------------------------------------------------

// Everything read from one version of a file: its certificate table, the
// parsed signatures and the image digests they name.
struct Analysis {
  TrustResult status = TrustResult::kNoSignature;  // kSuccess once the primary signature parsed
  std::string table;
  SignatureData primary;
  std::vector<TrustResult> nested_status;
  std::vector<SignatureData> nested;
  std::map<std::string, std::string> digests;  // digest OID -> image digest
  bool digests_done = false;
};

TrustResult ReadSignatures(ImageSource& source, Analysis* analysis, ImageLayout* layout) {
  TrustResult result = ReadLayout(source, layout);
  if (result != TrustResult::kSuccess) return result;
  std::optional<std::string_view> table =
      source.Read(layout->table_offset, static_cast<size_t>(layout->table_size), &analysis->table);
  if (!table) return TrustResult::kFileError;
  if (table->data() != analysis->table.data()) analysis->table.assign(*table);
  std::optional<std::string_view> signed_data = FirstSignedData(analysis->table);
  if (!signed_data) return TrustResult::kNoSignature;
  result = ParseSignature(*signed_data, /*allow_padding=*/true, &analysis->primary);
  if (result != TrustResult::kSuccess) return result;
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
  std::vector<std::string> oids;
  auto want = [&](const std::string& oid) {
    if (DigestForOid(oid) && std::find(oids.begin(), oids.end(), oid) == oids.end()) oids.push_back(oid);
  };
  want(analysis->primary.image_digest_oid);
  for (size_t i = 0; i < analysis->nested.size(); ++i) {
    if (analysis->nested_status[i] == TrustResult::kSuccess) want(analysis->nested[i].image_digest_oid);
  }
  std::vector<const EVP_MD*> mds;
  for (const std::string& oid : oids) mds.push_back(DigestForOid(oid));
  MultiDigest digest;
  if (!digest.Init(mds)) return false;
  const std::pair<uint64_t, uint64_t> ranges[] = {
      {0, layout.checksum_offset},
      {layout.checksum_offset + 4, layout.certificate_entry_offset},
      {layout.certificate_entry_offset + 8, layout.table_offset},
  };
  // The chunks in order; each is read while the one before is hashed.
  std::vector<std::pair<uint64_t, size_t>> chunks;
  for (const auto& [begin, end] : ranges) {
    for (uint64_t at = begin; at < end; at += kChunkSize) {
      chunks.emplace_back(at, static_cast<size_t>(std::min<uint64_t>(kChunkSize, end - at)));
    }
  }
  std::string buffers[2];
  std::optional<std::string_view> current;
  if (!chunks.empty()) {
    current = source.Read(chunks[0].first, chunks[0].second, &buffers[0]);
    if (!current) return false;
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::optional<std::string_view> next;
    auto read_next = [&] {
      if (i + 1 == chunks.size()) return true;
      next = source.Read(chunks[i + 1].first, chunks[i + 1].second, &buffers[(i + 1) % 2]);
      return next.has_value();
    };
    bool read_ok = true;
    if (!digest.Update(*current, read_next, &read_ok) || !read_ok) return false;
    current = next;
  }
  std::vector<std::string> values;
  if (!digest.Final(&values)) return false;
  for (size_t i = 0; i < oids.size(); ++i) analysis->digests[oids[i]] = values[i];
  analysis->digests_done = true;
  return true;
}

struct Outcome {
  TrustResult result = TrustResult::kNoSignature;
  size_t signer_count = 0;
  std::vector<CertificateInfo> chain;
};

Outcome VerifyIndex(const Analysis& analysis, uint32_t index, const AuthenticodeSettings& settings, CrlCache* crls) {
  Outcome outcome;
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
  if (!settings.hash_only && !HasExtendedKeyUsage(signer, kOidLifetimeSigning)) at = TimestampTime(signature);
  OsslPtr<STACK_OF(X509)> chain;
  outcome.result = BuildChain(signer, certs, at, settings.hash_only, XKU_CODE_SIGN, &chain);
  if (outcome.result != TrustResult::kSuccess) return outcome;
  if (!settings.hash_only && settings.revocation_check_chain && !settings.cache_only_url_retrieval) {
    outcome.result = CheckRevocation(chain.get(), certs, crls);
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

struct AuthenticodeVerifier::Cache {
  bool valid = false;  // what follows describes the file `identity` names
  FileIdentity identity;
  TrustResult status = TrustResult::kNoSignature;
  Analysis analysis;
  // Kept across files: a list fetched for one signature serves the next.
  CrlCache crls;
};

struct AuthenticodeVerifier::State {
  uint32_t secondary_count = 0;
  size_t signer_count = 0;
  std::vector<CertificateInfo> chain;
};

AuthenticodeVerifier::AuthenticodeVerifier() = default;
AuthenticodeVerifier::~AuthenticodeVerifier() = default;

TrustResult AuthenticodeVerifier::Verify(const base::FilePath& path, uint32_t index,
                                         const AuthenticodeSettings& settings) {
  Close();
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return TrustResult::kFileError;
  }
  FileIdentity identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  if (!cache_ || !cache_->valid || !(cache_->identity == identity)) {
    auto cache = std::make_unique<Cache>();
    cache->valid = true;
    cache->identity = identity;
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
  if (cache_->status != TrustResult::kSuccess) return cache_->status;
  state_->secondary_count = static_cast<uint32_t>(cache_->analysis.nested.size());
  Outcome outcome = VerifyIndex(cache_->analysis, index, settings, &cache_->crls);
  if (outcome.result == TrustResult::kSuccess) {
    state_->signer_count = outcome.signer_count;
    state_->chain = std::move(outcome.chain);
  }
  return outcome.result;
}

TrustResult AuthenticodeVerifier::VerifyImage(std::string_view image, uint32_t index,
                                              const AuthenticodeSettings& settings) {
  Close();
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

const std::vector<CertificateInfo>& AuthenticodeVerifier::signer_chain() const {
  static const std::vector<CertificateInfo> kEmpty;
  return state_ ? state_->chain : kEmpty;
}

void AuthenticodeVerifier::Close() { state_.reset(); }

// ---- embedded signature ------------------------------------------------------

struct EmbeddedSignature::Message {
  Analysis analysis;
};

EmbeddedSignature::EmbeddedSignature(std::unique_ptr<Message> message) : message_(std::move(message)) {}
EmbeddedSignature::EmbeddedSignature(EmbeddedSignature&&) noexcept = default;
EmbeddedSignature& EmbeddedSignature::operator=(EmbeddedSignature&&) noexcept = default;
EmbeddedSignature::~EmbeddedSignature() = default;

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
