// A portable, bounds-checked reader of PE files (Windows executables and
// DLLs) held in memory: headers, data directories, sections, the resource
// tree and the version resource.
//
// Everything read comes from outside (a downloaded archive, a file anyone
// could edit), so every offset, size and count is checked against the buffer
// with overflow-safe arithmetic before it is used, the resource tree is
// walked to its fixed depth of three levels only (type, name, language), so
// a directory that points back at itself cannot make the walk loop, and the
// work per lookup is bounded by the size of the buffer. A malformed file
// yields nullopt, never a read outside the buffer.
//
// The reader keeps views into the caller's buffer: the buffer must outlive
// the PeImage and every view handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace installer {

// A resource type or name: an integer id (MAKEINTRESOURCE) or a UTF-16 name.
// Names compare like the system's lookup: ASCII letters without regard to
// case, every other unit exactly.
class ResourceId {
 public:
  ResourceId(uint16_t id) : value_(id) {}  // NOLINT: ids read naturally as numbers
  ResourceId(std::u16string name) : value_(std::move(name)) {}  // NOLINT
  ResourceId(const char16_t* name) : value_(std::u16string(name)) {}  // NOLINT
  // The system's text form: "#123" names the integer id 123, anything else
  // is a name.
  static ResourceId FromText(std::u16string_view text);

  bool is_integer() const { return std::holds_alternative<uint16_t>(value_); }
  uint16_t id() const { return is_integer() ? std::get<uint16_t>(value_) : 0; }
  std::u16string_view name() const {
    return is_integer() ? std::u16string_view() : std::u16string_view(std::get<std::u16string>(value_));
  }

 private:
  std::variant<uint16_t, std::u16string> value_;
};

// Predefined resource types (RT_*).
inline constexpr uint16_t kResourceTypeRcData = 10;
inline constexpr uint16_t kResourceTypeVersion = 16;
// The id under which the version resource is stored (VS_VERSION_INFO).
inline constexpr uint16_t kVersionInfoResourceId = 1;
// Language id of the neutral language (LANG_NEUTRAL, SUBLANG_NEUTRAL).
inline constexpr uint16_t kLanguageNeutral = 0;

// Indexes into the data directory of the optional header.
inline constexpr size_t kDirectoryResource = 2;
inline constexpr size_t kDirectoryCertificate = 4;

// One data directory entry as stored. For the certificate table `address`
// is a file offset; for every other directory it is an RVA.
struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

class PeImage {
 public:
  // Reads the headers of `file` (the whole file). nullopt when it is not a
  // PE image: no "MZ" header, no "PE\0\0" signature inside the file, an
  // optional header that is neither PE32 (0x10b) nor PE32+ (0x20b), or a
  // header or section table that does not fit the file.
  static std::optional<PeImage> Parse(std::string_view file);

  bool is_pe32_plus() const { return pe32_plus_; }
  uint16_t machine() const { return machine_; }
  uint16_t section_count() const { return section_count_; }

  // Entry `index` of the data directory; nullopt when the optional header
  // declares fewer entries. The entry's own location in the file (for tools
  // that rewrite it) is data_directory_offset(index).
  std::optional<DataDirectory> GetDataDirectory(size_t index) const;
  std::optional<size_t> data_directory_offset(size_t index) const;
  // File offset of the optional header's CheckSum field.
  size_t checksum_offset() const { return checksum_offset_; }

  // The bytes of the certificate table (the attribute certificates that hold
  // Authenticode signatures), located by file offset. nullopt when the entry
  // is absent or empty or does not fit inside the file.
  std::optional<std::string_view> CertificateTable() const;

  // Maps an RVA to a file offset through the section table (RVAs inside the
  // headers map to themselves). nullopt when no section holds it on disk.
  std::optional<size_t> RvaToFileOffset(uint32_t rva) const;
  // `size` bytes at `rva`; they must lie inside the file data of a single
  // section (or the headers). nullopt otherwise.
  std::optional<std::string_view> ReadAtRva(uint32_t rva, uint32_t size) const;

  // The data of the resource `type`/`name` in `language`. Without a
  // language, the neutral language is taken when present, else the first
  // language listed. nullopt when there is no resource directory, no such
  // resource, or the tree or the data entry is malformed.
  std::optional<std::string_view> FindResource(const ResourceId& type, const ResourceId& name,
                                               std::optional<uint16_t> language = std::nullopt) const;
  // The data of the first resource of `type` (in the neutral language when
  // present, else the first language listed).
  std::optional<std::string_view> FindFirstResource(const ResourceId& type) const;

 private:
  PeImage() = default;

  // Where an RVA lies in the file and how many bytes from there on belong
  // to the same section's file data (or to the headers).
  struct Located {
    size_t offset;
    size_t readable;
  };
  std::optional<Located> Locate(uint32_t rva) const;
  // The resource directory from its start to the end of the file data of the
  // section that holds it; offsets inside the tree are relative to it.
  std::optional<std::string_view> ResourceDirectoryBytes() const;

  std::string_view file_;
  bool pe32_plus_ = false;
  uint16_t machine_ = 0;
  uint16_t section_count_ = 0;
  size_t section_table_offset_ = 0;
  size_t data_directory_offset_ = 0;
  uint32_t data_directory_count_ = 0;
  size_t checksum_offset_ = 0;
  uint32_t size_of_headers_ = 0;
};

// The fixed part of a version resource (VS_FIXEDFILEINFO). Each 64-bit value
// holds the most significant word in its high 32 bits.
struct FixedFileInfo {
  uint32_t struct_version = 0;
  uint64_t file_version = 0;
  uint64_t product_version = 0;
  uint32_t file_flags_mask = 0;
  uint32_t file_flags = 0;
  uint32_t file_os = 0;
  uint32_t file_type = 0;
  uint32_t file_subtype = 0;
  uint64_t file_date = 0;
};

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr size_t kFixedFileInfoSize = 52;

// Parses the root block of a version resource (VS_VERSIONINFO, the UTF-16
// layout of 32- and 64-bit files): the key "VS_VERSION_INFO" and a value of
// at least 52 bytes that starts with the signature 0xFEEF04BD, all inside
// the block's declared length and the given bytes. nullopt otherwise.
std::optional<FixedFileInfo> ParseVersionResource(std::string_view resource);

// The fixed version part of a PE file held in memory: the version resource
// (id 1, else the first one) parsed as above.
std::optional<FixedFileInfo> ReadFixedFileInfo(std::string_view file);

}  // namespace installer
