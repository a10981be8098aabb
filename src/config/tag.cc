#include "config/tag.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/process.h"
#include "support/logging.h"

namespace install_util {

const uint8_t kDummyCertificatePrefix[kDummyCertificatePrefixSize] = {
    // version [0] { INTEGER 2 }, serialNumber INTEGER 1
    0xa0, 0x03, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01,
    // signature AlgorithmIdentifier { sha1WithRSAEncryption, NULL }
    0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05, 0x05, 0x00,
    // issuer CN=Unknown issuer
    0x30, 0x19, 0x31, 0x17, 0x30, 0x15, 0x06, 0x03, 0x55, 0x04, 0x03, 0x13, 0x0e, 0x55, 0x6e, 0x6b, 0x6e, 0x6f,
    0x77, 0x6e, 0x20, 0x69, 0x73, 0x73, 0x75, 0x65, 0x72,
    // validity 130101100000Z .. 130401100000Z
    0x30, 0x1e, 0x17, 0x0d, 0x31, 0x33, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x30, 0x30, 0x30, 0x30, 0x5a, 0x17,
    0x0d, 0x31, 0x33, 0x30, 0x34, 0x30, 0x31, 0x31, 0x30, 0x30, 0x30, 0x30, 0x30, 0x5a,
    // subject CN=Dummy certificate
    0x30, 0x1c, 0x31, 0x1a, 0x30, 0x18, 0x06, 0x03, 0x55, 0x04, 0x03, 0x13, 0x11, 0x44, 0x75, 0x6d, 0x6d, 0x79,
    0x20, 0x63, 0x65, 0x72, 0x74, 0x69, 0x66, 0x69, 0x63, 0x61, 0x74, 0x65};

namespace {

constexpr char kExtractFn[] = "install_util::ExtractTagFromFakeCertificate";

// PE layout (offsets from the start of the file or of the PE signature).
constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kLfanewOffset = 60;
constexpr uint64_t kOptionalHeaderOffset = 24;  // from the PE signature
// Bytes from the PE signature that a file must hold before the optional
// header's magic is looked at.
constexpr uint64_t kMinPeHeaderSize = 96;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
// The certificate directory entry, from the PE signature.
constexpr uint64_t kCertificateEntryPe32 = 152;
constexpr uint64_t kCertificateEntryPe32Plus = 168;
constexpr uint64_t kCertificateEntrySize = 8;
// WIN_CERTIFICATE header in front of the DER blob.
constexpr uint64_t kWinCertificateHeaderSize = 8;
// Legacy block: magic and 16-bit length.
constexpr uint64_t kLegacyHeaderSize = 6;

// Overflow-safe bounds checks and little-/big-endian reads over the file.
// Offsets are 64-bit: every sum below stays far from overflowing (offsets
// and lengths read from the file are at most 32 bits wide).
class FileBytes {
 public:
  explicit FileBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const { return bytes_.size(); }
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
  uint8_t At(uint64_t offset) const { return bytes_[static_cast<size_t>(offset)]; }
  const uint8_t* Ptr(uint64_t offset) const { return bytes_.data() + static_cast<size_t>(offset); }
  // Callers check Has() first.
  uint32_t U16LE(uint64_t offset) const { return At(offset) | (static_cast<uint32_t>(At(offset + 1)) << 8); }
  uint32_t U16BE(uint64_t offset) const { return (static_cast<uint32_t>(At(offset)) << 8) | At(offset + 1); }
  uint32_t U32LE(uint64_t offset) const {
    return At(offset) | (static_cast<uint32_t>(At(offset + 1)) << 8) | (static_cast<uint32_t>(At(offset + 2)) << 16) |
           (static_cast<uint32_t>(At(offset + 3)) << 24);
  }
  bool Equals(uint64_t offset, const void* data, uint64_t length) const {
    return Has(offset, length) && std::memcmp(Ptr(offset), data, static_cast<size_t>(length)) == 0;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Header and content size of a DER element.
struct ElementSize {
  uint64_t header = 0;
  uint64_t content = 0;
  uint64_t total() const { return header + content; }
};

// The size of the element at `pos` from its length octets; the tag byte is
// not looked at. Short form: the byte at pos + 1 is the content length.
// Long form: its low 7 bits count 1 to 4 big-endian length bytes. Every
// byte read lies before `limit`.
std::optional<ElementSize> ElementAt(const FileBytes& file, uint64_t pos, uint64_t limit) {
  if (limit > file.size() || pos > limit || limit - pos < 2) return std::nullopt;
  uint8_t first = file.At(pos + 1);
  if (first < 0x80) return ElementSize{2, first};
  uint64_t count = first & 0x7f;
  if (count < 1 || count > 4) return std::nullopt;
  if (limit - pos - 2 < count) return std::nullopt;
  uint64_t length = 0;
  for (uint64_t i = 0; i < count; ++i) length = (length << 8) | file.At(pos + 2 + i);
  return ElementSize{2 + count, length};
}

// A position inside a window [pos, end) of the file. The two moves follow
// the format of the signature without checking tag bytes.
struct DerWindow {
  const FileBytes* file;
  uint64_t pos;
  uint64_t end;

  // The window becomes the content of the element at the position; the
  // element must end inside the window.
  bool Enter() {
    std::optional<ElementSize> element = ElementAt(*file, pos, end);
    if (!element || element->total() > end - pos) return false;
    end = pos + element->total();
    pos += element->header;
    return true;
  }
  // The position moves past the element at the position; it must not move
  // beyond the window.
  bool Skip() {
    std::optional<ElementSize> element = ElementAt(*file, pos, end);
    if (!element || element->total() > end - pos) return false;
    pos += element->total();
    return true;
  }
  bool Skip(int count) {
    for (int i = 0; i < count; ++i) {
      if (!Skip()) return false;
    }
    return true;
  }
};

// True when the certificate at the window's position has a TBSCertificate
// that begins with the 112-byte prefix.
bool IsTagCarrier(DerWindow certificate) {
  if (!certificate.Enter() || !certificate.Enter()) return false;
  return certificate.end - certificate.pos >= kDummyCertificatePrefixSize &&
         certificate.file->Equals(certificate.pos, kDummyCertificatePrefix, kDummyCertificatePrefixSize);
}

// Appends the tag of the carrier at the window's position: the extnValue
// of the fourth extension holds a 16-bit length L and then L bytes. A
// fourth extension with the critical flag has a BOOLEAN where the extnValue
// is expected, whose single content byte cannot hold a length, so nothing
// is taken from it.
void AppendCarrierTag(DerWindow w, std::string* tag) {
  if (!w.Enter() || !w.Enter()) return;  // Certificate, TBSCertificate
  // version, serialNumber, signature, issuer, validity, subject,
  // subjectPublicKeyInfo
  if (!w.Skip(7)) return;
  if (!w.Enter() || !w.Enter()) return;  // [3] extensions, SEQUENCE OF Extension
  if (!w.Skip(3)) return;
  if (!w.Enter()) return;  // the fourth Extension
  if (!w.Skip()) return;   // extnID
  if (!w.Enter()) return;  // extnValue
  uint64_t available = w.end - w.pos;
  if (available < 2) return;
  uint64_t length = w.file->U16BE(w.pos);
  if (available < length + 2) return;
  tag->append(reinterpret_cast<const char*>(w.file->Ptr(w.pos + 2)), static_cast<size_t>(length));
}

// The certificate table's file offset, or nullopt when the headers do not
// lead to a table that lies inside the file with a readable first element.
std::optional<uint64_t> LocateCertificateTable(const FileBytes& file) {
  if (file.size() < kDosHeaderSize) return std::nullopt;
  uint64_t pe = file.U32LE(kLfanewOffset);
  if (!file.Has(pe, kMinPeHeaderSize)) return std::nullopt;
  if (!file.Equals(pe, "PE\0\0", 4)) return std::nullopt;
  uint32_t magic = file.U16LE(pe + kOptionalHeaderOffset);
  uint64_t entry;
  if (magic == kMagicPe32) {
    entry = pe + kCertificateEntryPe32;
  } else if (magic == kMagicPe32Plus) {
    entry = pe + kCertificateEntryPe32Plus;
  } else {
    return std::nullopt;
  }
  if (!file.Has(entry, kCertificateEntrySize)) return std::nullopt;
  uint64_t offset = file.U32LE(entry);
  uint64_t size = file.U32LE(entry + 4);
  // A zero entry is the mark of an unsigned file: there is no table to read
  // (offset 0 would otherwise take the DOS header for a signature).
  if (offset == 0 || size == 0) return std::nullopt;
  if (!file.Has(offset, size)) return std::nullopt;
  // The length octet of the ContentInfo: a long form must count 1 to 4 bytes.
  uint64_t length_octet = offset + kWinCertificateHeaderSize + 1;
  if (!file.Has(length_octet, 1)) return std::nullopt;
  uint8_t first = file.At(length_octet);
  if (first >= 0x80 && ((first & 0x7f) < 1 || (first & 0x7f) > 4)) return std::nullopt;
  return offset;
}

// The search over the certificates of the signature; false on an ASN.1
// fault (tags found before it are dropped by the caller).
bool CollectTags(const FileBytes& file, uint64_t table, std::string* tag) {
  uint64_t start = table + kWinCertificateHeaderSize;
  std::optional<ElementSize> content_info = ElementAt(file, start, file.size());
  if (!content_info || content_info->total() > file.size() - start) return false;

  DerWindow w{&file, start, start + content_info->total()};
  if (!w.Enter()) return false;  // ContentInfo
  if (!w.Skip()) return false;   // contentType
  if (!w.Enter()) return false;  // [0] content
  if (!w.Enter()) return false;  // SignedData
  if (!w.Skip(3)) return false;  // version, digestAlgorithms, encapContentInfo
  if (!w.Enter()) return false;  // [0] certificates

  while (w.pos < w.end) {
    std::optional<ElementSize> element = ElementAt(file, w.pos, w.end);
    // A length that cannot be read inside the set is the same fault as a
    // certificate that runs past the set's end.
    if (!element) return false;
    DerWindow certificate{&file, w.pos, w.end};
    if (IsTagCarrier(certificate)) AppendCarrierTag(certificate, tag);
    if (element->total() > w.end - w.pos) return false;
    w.pos += element->total();
  }
  return true;
}

bool ReadAllBytesFromFile(const base::FilePath& path, std::vector<uint8_t>* bytes) {
  constexpr char kFn[] = "install_util::(anonymous namespace)::ReadAllBytesFromFile";
  platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
  if (!file.IsValid()) {
    TPLOG(ERROR, kFn) << "Can't open file " << path;
    return false;
  }
  std::optional<uint64_t> length = file.GetLength();
  if (!length || *length > bytes->max_size()) {
    TPLOG(ERROR, kFn) << "Failed to get length of " << path;
    return false;
  }
  bool read = false;
  try {
    bytes->resize(static_cast<size_t>(*length));
    read = file.Read(bytes->data(), bytes->size());
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    TPLOG(ERROR, kFn) << "Failed to read all bytes of " << path;
    bytes->clear();
    return false;
  }
  return true;
}

}  // namespace

bool IsTagCarrierCertificate(std::span<const uint8_t> element) {
  FileBytes bytes(element);
  return IsTagCarrier(DerWindow{&bytes, 0, bytes.size()});
}

std::string ExtractTagFromFakeCertificateData(std::span<const uint8_t> data, const base::FilePath& path) {
  FileBytes file(data);
  // Both faults are in the bytes, not in a system call: the error reported
  // with them says so, never whatever an earlier call left behind.
  std::optional<uint64_t> table = LocateCertificateTable(file);
  if (!table) {
    platform::SetLastSystemError(ENODATA);
    TPLOG(ERROR, kExtractFn) << "Failed to find certificate table in " << path;
    return std::string();
  }
  std::string tag;
  if (!CollectTags(file, *table, &tag)) {
    platform::SetLastSystemError(EBADMSG);
    TPLOG(ERROR, kExtractFn) << "Invalid ASN1 format of certificate table in " << path;
    return std::string();
  }
  return tag;
}

std::string ExtractTagFromFakeCertificate(const base::FilePath& path) {
  std::vector<uint8_t> bytes;
  if (!ReadAllBytesFromFile(path, &bytes)) {
    TPLOG(ERROR, kExtractFn) << "Failed to read file " << path;
    return std::string();
  }
  return ExtractTagFromFakeCertificateData(bytes, path);
}

bool QueryLegacyTag(std::span<const uint8_t> data, char* buffer, size_t* size) {
  const size_t buffer_size = *size;
  *size = 0;
  FileBytes file(data);
  if (!file.Has(0, 2) || file.At(0) != 'M' || file.At(1) != 'Z') return false;
  if (!file.Has(kLfanewOffset, 4)) return false;
  uint64_t pe = file.U32LE(kLfanewOffset);
  if (!file.Equals(pe, "PE\0\0", 4)) return false;
  // The PE32 position of the certificate directory's file offset.
  if (!file.Has(pe + kCertificateEntryPe32, 4)) return false;
  uint64_t table = file.U32LE(pe + kCertificateEntryPe32);
  if (table == 0) return false;
  // The ContentInfo must be a SEQUENCE with a two-byte length N; the blob
  // ends at table + 8 + 4 + N, rounded up to 8.
  uint64_t content_info = table + kWinCertificateHeaderSize;
  if (!file.Has(content_info, 4) || file.At(content_info) != 0x30 || file.At(content_info + 1) != 0x82) return false;
  uint64_t rounded = (file.U16BE(content_info + 2) + 19) & 0x1FFF8;
  if (rounded == 0) return false;
  uint64_t block = table + rounded;
  if (!file.Has(block, kLegacyHeaderSize)) return false;
  uint64_t length = file.U16BE(block + 4);
  if (!file.Has(block + kLegacyHeaderSize, length)) return false;
  if (!file.Equals(block, kLegacyTagMagic.data(), kLegacyTagMagic.size())) return false;
  if (buffer == nullptr || buffer_size <= length) {
    *size = static_cast<size_t>(length) + 1;
    return false;
  }
  std::memcpy(buffer, file.Ptr(block + kLegacyHeaderSize), static_cast<size_t>(length));
  buffer[length] = '\0';
  *size = static_cast<size_t>(length);
  return true;
}

std::string ReadLegacyTag(const base::FilePath& path) {
  platform::MappedFile file;
  if (!file.Open(path)) return std::string();
  std::span<const uint8_t> bytes(file.data(), file.length());
  size_t needed = 0;
  if (QueryLegacyTag(bytes, nullptr, &needed) || needed == 0) return std::string();
  std::string text(needed, '\0');
  size_t size = text.size();
  if (!QueryLegacyTag(bytes, text.data(), &size)) return std::string();
  text.resize(size);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace install_util
