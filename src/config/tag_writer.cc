#include "config/tag_writer.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "config/tag.h"
#include "base/pe_image.h"

namespace install_util {
namespace {

constexpr size_t kWinCertificateHeaderSize = 8;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr size_t kLegacyHeaderSize = 6;

// id-signedData 1.2.840.113549.1.7.2, as the complete DER element.
constexpr std::string_view kSignedDataOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 11);

// The fixed parts of a dummy certificate.
// A 1024-bit RSA public key generated for this purpose (its private key was
// discarded): SubjectPublicKeyInfo.
constexpr uint8_t kDummyPublicKeyInfo[] = {
    0x30, 0x81, 0x9f, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00,
    0x03, 0x81, 0x8d, 0x00, 0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00, 0xd1, 0x7d, 0x4e, 0xd1, 0x52, 0x48, 0xac,
    0x0d, 0x2f, 0x21, 0x63, 0x1b, 0x19, 0x48, 0x71, 0x19, 0xdc, 0xb7, 0xa2, 0x10, 0x0c, 0xd3, 0x3e, 0xdc, 0xe1,
    0xe9, 0xcf, 0xfe, 0x91, 0x2c, 0x72, 0x84, 0xee, 0x07, 0xae, 0x0a, 0x54, 0x66, 0x54, 0x68, 0x68, 0x4a, 0x24,
    0x06, 0x29, 0xe5, 0xc2, 0xa6, 0x7a, 0x9e, 0xb0, 0x9a, 0xe4, 0x71, 0x3d, 0x70, 0x08, 0xc1, 0x2d, 0xf8, 0xb2,
    0xec, 0x42, 0x3f, 0xc8, 0x87, 0xb0, 0xc4, 0x87, 0x1c, 0xa2, 0xc2, 0x7f, 0xca, 0x17, 0x95, 0x92, 0xe7, 0x3d,
    0xd4, 0xc6, 0xe9, 0xee, 0x16, 0x7e, 0x16, 0xf4, 0x0b, 0x86, 0x52, 0x38, 0x3b, 0xce, 0x77, 0x5e, 0x46, 0x1e,
    0xfa, 0xa2, 0xff, 0xe7, 0x1a, 0x6c, 0x99, 0x62, 0xaa, 0x33, 0x8f, 0xb4, 0x83, 0x38, 0xe6, 0x4f, 0x42, 0xc4,
    0xa7, 0x79, 0x62, 0x5f, 0x8b, 0xc9, 0x1c, 0xf4, 0x52, 0x5e, 0xde, 0xcf, 0x2d, 0x02, 0x03, 0x01, 0x00, 0x01};
// SHA-1 of the key's subjectPublicKey bits (the usual key identifier).
constexpr uint8_t kDummyKeyIdentifier[] = {0x90, 0x31, 0xde, 0x0c, 0x92, 0xfa, 0x17, 0xa4, 0x0d, 0x47,
                                           0x8e, 0x9a, 0xd1, 0x03, 0x1e, 0x73, 0xc5, 0x77, 0xae, 0xa2};
// Object identifiers, as complete DER elements.
constexpr std::string_view kOidBasicConstraints("\x06\x03\x55\x1d\x13", 5);     // 2.5.29.19
constexpr std::string_view kOidKeyUsage("\x06\x03\x55\x1d\x0f", 5);             // 2.5.29.15
constexpr std::string_view kOidSubjectKeyId("\x06\x03\x55\x1d\x0e", 5);         // 2.5.29.14
// 1.3.6.1.4.1.32473.1.1: the installer tag, under the private enterprise
// number reserved for documentation and examples.
constexpr std::string_view kOidInstallerTag("\x06\x0a\x2b\x06\x01\x04\x01\x81\xfd\x59\x01\x01", 12);
// sha1WithRSAEncryption with NULL parameters (the prefix names it too).
constexpr std::string_view kSha1WithRsa("\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05\x05\x00", 15);
constexpr size_t kPlaceholderSignatureSize = 128;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::span<const uint8_t> AsBytes(std::string_view text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A DER header with the minimal length encoding.
std::string Header(uint8_t tag, size_t length) {
  std::string out(1, static_cast<char>(tag));
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return out;
  }
  std::string digits;
  for (size_t rest = length; rest != 0; rest >>= 8) digits.insert(digits.begin(), static_cast<char>(rest & 0xff));
  out.push_back(static_cast<char>(0x80 | digits.size()));
  return out + digits;
}

std::string Tlv(uint8_t tag, std::string_view content) { return Header(tag, content.size()) + std::string(content); }

uint32_t ReadLE(std::string_view bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}
void WriteLE(std::string* bytes, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) (*bytes)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}
std::string BigEndian16(size_t value) {
  return std::string{static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
}

size_t RoundUp8(size_t value) { return (value + 7) & ~static_cast<size_t>(7); }

// One DER element found by the strict parser below: absolute offsets.
struct Element {
  uint8_t tag = 0;
  size_t start = 0;    // first byte of the header
  size_t content = 0;  // first byte of the content
  size_t end = 0;      // one past the last content byte
};

// Parses the element at `pos`, which must end at or before `limit`: a
// single-byte tag and a definite length of at most four bytes.
std::optional<Element> ParseElement(std::string_view bytes, size_t pos, size_t limit) {
  if (limit > bytes.size() || pos >= limit || limit - pos < 2) return std::nullopt;
  uint8_t tag = static_cast<uint8_t>(bytes[pos]);
  if ((tag & 0x1f) == 0x1f) return std::nullopt;  // multi-byte tags do not occur here
  uint8_t first = static_cast<uint8_t>(bytes[pos + 1]);
  size_t header = 2;
  uint64_t length = first;
  if (first >= 0x80) {
    size_t count = first & 0x7f;
    if (count < 1 || count > 4 || limit - pos - 2 < count) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(bytes[pos + 2 + i]);
    header += count;
  }
  if (length > limit - pos - header) return std::nullopt;
  return Element{tag, pos, pos + header, pos + header + static_cast<size_t>(length)};
}

// The parts of a signed PE file the editor works with.
struct SignedImage {
  size_t directory_entry = 0;  // file offset of the certificate directory entry
  size_t checksum_offset = 0;
  bool checksum_was_set = false;
  bool pe32_plus = false;
  size_t table = 0;       // file offset of the certificate table
  size_t table_size = 0;  // directory size
  // The first WIN_CERTIFICATE entry (relative to the table).
  size_t entry_end = 0;  // its 8-aligned end, at most table_size
  // Absolute offsets of the signature's elements.
  Element content_info, explicit_content, signed_data, certificates;
  bool has_certificates = false;
  size_t certificates_insert_at = 0;  // where a missing set would go
  std::vector<Element> certificate_list;
  size_t legacy_start = 0;  // relative to the table: the 8-aligned end of the ContentInfo
};

// Parses `file` into `image`; false and a one-line reason otherwise.
bool ParseSignedImage(std::string_view file, SignedImage* image, std::string* error) {
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
    *error = "not a PE file (no MZ header)";
    return false;
  }
  if (file.size() < 64) {
    *error = "truncated PE file (the DOS header is incomplete)";
    return false;
  }
  uint64_t pe = ReadLE(file, 60, 4);
  if (pe > file.size() || file.size() - pe < 4) {
    *error = "truncated or not a PE file (the PE header lies past the end of the file)";
    return false;
  }
  if (file.substr(static_cast<size_t>(pe), 4) != std::string_view("PE\0\0", 4)) {
    *error = "not a PE file (no PE signature)";
    return false;
  }
  std::optional<installer::PeImage> pe_image = installer::PeImage::Parse(file);
  if (!pe_image) {
    *error = "truncated or malformed PE file (the headers do not fit the file)";
    return false;
  }
  std::optional<installer::DataDirectory> directory = pe_image->GetDataDirectory(installer::kDirectoryCertificate);
  std::optional<size_t> directory_entry = pe_image->data_directory_offset(installer::kDirectoryCertificate);
  if (!directory || !directory_entry || directory->address == 0 || directory->size == 0) {
    *error = "the file is not signed (it has no certificate table)";
    return false;
  }
  if (directory->address > file.size() || directory->size > file.size() - directory->address) {
    *error = "truncated file (the certificate table ends past the end of the file)";
    return false;
  }
  image->directory_entry = *directory_entry;
  image->checksum_offset = pe_image->checksum_offset();
  image->checksum_was_set = ReadLE(file, image->checksum_offset, 4) != 0;
  image->pe32_plus = pe_image->is_pe32_plus();
  image->table = directory->address;
  image->table_size = directory->size;

  std::string_view table = file.substr(image->table, image->table_size);
  if (table.size() < kWinCertificateHeaderSize) {
    *error = "malformed signature (the certificate table is shorter than its header)";
    return false;
  }
  size_t entry_length = ReadLE(table, 0, 4);
  if (ReadLE(table, 6, 2) != kWinCertTypePkcsSignedData || entry_length < kWinCertificateHeaderSize ||
      entry_length > table.size()) {
    *error = "malformed signature (the certificate table holds no Authenticode signature)";
    return false;
  }
  image->entry_end = std::min(RoundUp8(entry_length), table.size());

  const size_t base = image->table;
  const size_t entry_limit = base + entry_length;
  std::optional<Element> content_info = ParseElement(file, base + kWinCertificateHeaderSize, entry_limit);
  if (!content_info || content_info->tag != 0x30) {
    *error = "malformed signature (no PKCS#7 ContentInfo in the certificate table)";
    return false;
  }
  std::optional<Element> content_type = ParseElement(file, content_info->content, content_info->end);
  if (!content_type || file.substr(content_type->start, content_type->end - content_type->start) != kSignedDataOid) {
    *error = "malformed signature (the ContentInfo does not hold SignedData)";
    return false;
  }
  std::optional<Element> explicit_content = ParseElement(file, content_type->end, content_info->end);
  std::optional<Element> signed_data;
  if (explicit_content && explicit_content->tag == 0xa0) {
    signed_data = ParseElement(file, explicit_content->content, explicit_content->end);
  }
  if (!signed_data || signed_data->tag != 0x30) {
    *error = "malformed signature (the SignedData cannot be read)";
    return false;
  }
  // version, digestAlgorithms, encapContentInfo
  size_t pos = signed_data->content;
  const uint8_t kLeading[] = {0x02, 0x31, 0x30};
  for (uint8_t expected : kLeading) {
    std::optional<Element> element = ParseElement(file, pos, signed_data->end);
    if (!element || element->tag != expected) {
      *error = "malformed signature (the SignedData cannot be read)";
      return false;
    }
    pos = element->end;
  }
  image->certificates_insert_at = pos;
  std::optional<Element> certificates = ParseElement(file, pos, signed_data->end);
  if (pos < signed_data->end && !certificates) {
    *error = "malformed signature (an element runs past the end of the SignedData)";
    return false;
  }
  if (certificates && certificates->tag == 0xa0) {
    image->has_certificates = true;
    image->certificates = *certificates;
    for (size_t at = certificates->content; at < certificates->end;) {
      std::optional<Element> certificate = ParseElement(file, at, certificates->end);
      if (!certificate) {
        *error = "malformed signature (a certificate runs past the end of the certificates set)";
        return false;
      }
      image->certificate_list.push_back(*certificate);
      at = certificate->end;
    }
  }
  image->content_info = *content_info;
  image->explicit_content = *explicit_content;
  image->signed_data = *signed_data;
  image->legacy_start = std::min(RoundUp8(content_info->end - base), image->entry_end);
  return true;
}

// The editable form of the certificate table's first entry.
struct TablePlan {
  std::string content_info;  // the ContentInfo element
  std::string legacy;        // what follows its 8-aligned end inside the entry
};

std::string Slice(std::string_view file, size_t from, size_t to) { return std::string(file.substr(from, to - from)); }

// Builds the new file from the unchanged part before the table, the planned
// first entry and the entries after it; fixes the directory size and the
// checksum.
std::optional<std::string> WriteTable(std::string_view file, const SignedImage& image, const TablePlan& plan,
                                      std::string* error) {
  std::string entry(kWinCertificateHeaderSize, '\0');
  entry += plan.content_info;
  entry.resize(RoundUp8(entry.size()), '\0');
  entry += plan.legacy;
  entry.resize(RoundUp8(entry.size()), '\0');
  std::string_view old_table = file.substr(image.table, image.table_size);
  WriteLE(&entry, 0, static_cast<uint32_t>(entry.size()), 4);
  entry.replace(4, 4, old_table.substr(4, 4));  // revision and type as they were
  std::string_view rest = old_table.substr(image.entry_end);
  uint64_t table_size = static_cast<uint64_t>(entry.size()) + rest.size();
  if (table_size > UINT32_MAX || image.table + table_size > UINT32_MAX) {
    *error = "the certificate table would become too large";
    return std::nullopt;
  }
  std::string out(file.substr(0, image.table));
  out += entry;
  out += rest;
  WriteLE(&out, image.directory_entry + 4, static_cast<uint32_t>(table_size), 4);
  if (image.checksum_was_set) {
    WriteLE(&out, image.checksum_offset, ComputePeChecksum(out, image.checksum_offset), 4);
  }
  return out;
}

bool ParseForEdit(std::string_view file, SignedImage* image, std::string* error) {
  if (!ParseSignedImage(file, image, error)) return false;
  // Authenticode expects the table at the end of the file; an edit that
  // grows the table would otherwise overwrite what follows it.
  if (image->table + image->table_size != file.size()) {
    *error = "data follows the certificate table; only a table at the end of the file can be edited";
    return false;
  }
  return true;
}

std::string ContentInfoOf(std::string_view file, const SignedImage& image) {
  return Slice(file, image.content_info.start, image.content_info.end);
}
std::string LegacyPartOf(std::string_view file, const SignedImage& image) {
  return Slice(file, image.table + image.legacy_start, image.table + image.entry_end);
}

// The legacy part of the entry when it is empty, zero padding, or one legacy
// block followed by zero padding; `block_end` receives the end of the block
// (0 when there is none). False for anything else.
bool ReadLegacyPart(std::string_view legacy, size_t* block_end) {
  *block_end = 0;
  size_t padding_from = 0;
  if (legacy.size() >= kLegacyHeaderSize && legacy.substr(0, 4) == kLegacyTagMagic) {
    size_t length = (static_cast<uint8_t>(legacy[4]) << 8) | static_cast<uint8_t>(legacy[5]);
    if (legacy.size() - kLegacyHeaderSize < length) return false;
    *block_end = kLegacyHeaderSize + length;
    padding_from = *block_end;
  }
  return std::all_of(legacy.begin() + static_cast<std::ptrdiff_t>(padding_from), legacy.end(),
                     [](char c) { return c == '\0'; });
}

// The legacy block's position rule of the readers: the ContentInfo must be a
// SEQUENCE with a two-byte length.
bool HasLegacyLengthForm(std::string_view content_info) {
  return content_info.size() >= 4 && static_cast<uint8_t>(content_info[0]) == 0x30 &&
         static_cast<uint8_t>(content_info[1]) == 0x82;
}

}  // namespace

uint32_t ComputePeChecksum(std::string_view file, size_t checksum_offset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i >= checksum_offset && i < checksum_offset + 4) continue;
    uint32_t word = static_cast<uint8_t>(file[i]);
    if (i + 1 < file.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(file[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

bool CheckSignedImage(std::string_view file, std::string* error) {
  SignedImage image;
  return ParseSignedImage(file, &image, error);
}

std::string BuildDummyCertificate(std::string_view tag, bool critical_tag_extension) {
  std::string extensions;
  extensions += Tlv(0x30, std::string(kOidBasicConstraints) + Tlv(0x04, Tlv(0x30, "")));
  extensions += Tlv(0x30, std::string(kOidKeyUsage) + Tlv(0x04, Tlv(0x03, std::string("\x07\x80", 2))));
  extensions += Tlv(0x30, std::string(kOidSubjectKeyId) +
                              Tlv(0x04, Tlv(0x04, AsText(std::span<const uint8_t>(kDummyKeyIdentifier)))));
  std::string tag_extension(kOidInstallerTag);
  if (critical_tag_extension) tag_extension += std::string("\x01\x01\xff", 3);
  tag_extension += Tlv(0x04, BigEndian16(tag.size()) + std::string(tag));
  extensions += Tlv(0x30, tag_extension);

  std::string tbs(AsText(std::span<const uint8_t>(kDummyCertificatePrefix)));
  tbs += AsText(std::span<const uint8_t>(kDummyPublicKeyInfo));
  tbs += Tlv(0xa3, Tlv(0x30, extensions));

  std::string signature(1, '\0');  // no unused bits
  signature.append(kPlaceholderSignatureSize, '\0');
  return Tlv(0x30, Tlv(0x30, tbs) + std::string(kSha1WithRsa) + Tlv(0x03, signature));
}

std::optional<std::string> EditCertificates(std::string_view file, const CertificateListEdit& edit,
                                            std::string* error) {
  SignedImage image;
  if (!ParseForEdit(file, &image, error)) return std::nullopt;
  std::vector<std::string> list;
  for (const Element& certificate : image.certificate_list) list.push_back(Slice(file, certificate.start, certificate.end));
  std::vector<std::string> edited = edit(std::move(list));

  std::string certificates;
  for (const std::string& certificate : edited) certificates += certificate;
  // Splice the new set in and rebuild the headers of the elements around it,
  // innermost first; bytes beside the change are kept as they are.
  size_t replace_from = image.has_certificates ? image.certificates.start : image.certificates_insert_at;
  size_t replace_to = image.has_certificates ? image.certificates.end : image.certificates_insert_at;
  std::string inner = (image.has_certificates || !edited.empty()) ? Tlv(0xa0, certificates) : std::string();
  for (const Element* outer : {&image.signed_data, &image.explicit_content, &image.content_info}) {
    std::string content = Slice(file, outer->content, replace_from) + inner + Slice(file, replace_to, outer->end);
    inner = Tlv(outer->tag, content);
    replace_from = outer->start;
    replace_to = outer->end;
  }
  TablePlan plan{inner, LegacyPartOf(file, image)};
  return WriteTable(file, image, plan, error);
}

std::optional<std::string> SetDummyCertificateTag(std::string_view file, std::string_view tag, std::string* error) {
  if (tag.size() > kMaxTagLength) {
    *error = "the tag is too long (at most 65535 bytes)";
    return std::nullopt;
  }
  const std::string carrier = BuildDummyCertificate(tag);
  return EditCertificates(
      file,
      [&carrier](std::vector<std::string> list) {
        std::vector<std::string> kept;
        std::optional<size_t> first_carrier;
        for (std::string& certificate : list) {
          if (IsTagCarrierCertificate(AsBytes(certificate))) {
            if (!first_carrier) first_carrier = kept.size();
          } else {
            kept.push_back(std::move(certificate));
          }
        }
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(first_carrier.value_or(kept.size())), carrier);
        return kept;
      },
      error);
}

std::optional<std::string> RemoveDummyCertificateTag(std::string_view file, std::string* error) {
  return EditCertificates(
      file,
      [](std::vector<std::string> list) {
        std::erase_if(list, [](const std::string& certificate) { return IsTagCarrierCertificate(AsBytes(certificate)); });
        return list;
      },
      error);
}

std::optional<std::string> SetLegacyTag(std::string_view file, std::string_view tag, std::string* error) {
  if (tag.size() > kMaxTagLength) {
    *error = "the tag is too long (at most 65535 bytes)";
    return std::nullopt;
  }
  SignedImage image;
  if (!ParseForEdit(file, &image, error)) return std::nullopt;
  if (image.pe32_plus) {
    *error = "legacy tags exist only in PE32 files (this is a PE32+ file)";
    return std::nullopt;
  }
  TablePlan plan{ContentInfoOf(file, image), LegacyPartOf(file, image)};
  if (!HasLegacyLengthForm(plan.content_info)) {
    *error = "the signature's length form (not 0x30 0x82) leaves no place the readers find a legacy tag at";
    return std::nullopt;
  }
  size_t block_end = 0;
  if (!ReadLegacyPart(plan.legacy, &block_end)) {
    *error = "unknown data follows the signature; refusing to overwrite it";
    return std::nullopt;
  }
  plan.legacy = std::string(kLegacyTagMagic) + BigEndian16(tag.size()) + std::string(tag);
  return WriteTable(file, image, plan, error);
}

std::optional<std::string> RemoveLegacyTag(std::string_view file, std::string* error) {
  SignedImage image;
  if (!ParseForEdit(file, &image, error)) return std::nullopt;
  TablePlan plan{ContentInfoOf(file, image), LegacyPartOf(file, image)};
  size_t block_end = 0;
  if (!ReadLegacyPart(plan.legacy, &block_end)) {
    *error = "unknown data follows the signature; refusing to remove it";
    return std::nullopt;
  }
  if (block_end == 0) return std::string(file);  // nothing to remove
  plan.legacy.clear();
  return WriteTable(file, image, plan, error);
}

}  // namespace install_util
