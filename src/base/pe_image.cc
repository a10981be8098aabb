#include "base/pe_image.h"

#include <algorithm>

namespace installer {
namespace {

// Layout constants of the PE format.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
// Offsets inside the optional header.
constexpr size_t kSizeOfHeadersOffset = 60;
constexpr size_t kCheckSumOffset = 64;
constexpr size_t kRvaCountOffsetPe32 = 92;
constexpr size_t kRvaCountOffsetPe32Plus = 108;
constexpr uint32_t kMaxDataDirectories = 16;
constexpr size_t kDataDirectoryEntrySize = 8;
// Resource directory layout.
constexpr size_t kResourceDirectoryHeaderSize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;

// A bounds-checked view: every read states its offset and length and fails
// instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(size_t offset, size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::string_view> Slice(size_t offset, size_t length) const {
    if (!Has(offset, length)) return std::nullopt;
    return bytes_.substr(offset, length);
  }
  std::optional<uint16_t> U16(size_t offset) const {
    if (!Has(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
  }
  std::optional<uint32_t> U32(size_t offset) const {
    if (!Has(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(Byte(offset)) | (static_cast<uint32_t>(Byte(offset + 1)) << 8) |
           (static_cast<uint32_t>(Byte(offset + 2)) << 16) | (static_cast<uint32_t>(Byte(offset + 3)) << 24);
  }
  size_t size() const { return bytes_.size(); }

 private:
  uint32_t Byte(size_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }
  std::string_view bytes_;
};

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The UTF-16 name a resource entry points at (a 16-bit length, then the
// units), compared with `wanted` like the system does.
bool NameMatches(const Reader& dir, uint32_t name_offset, std::u16string_view wanted) {
  std::optional<uint16_t> length = dir.U16(name_offset);
  if (!length || *length != wanted.size()) return false;
  size_t units_offset = static_cast<size_t>(name_offset) + 2;
  if (!dir.Has(units_offset, static_cast<size_t>(*length) * 2)) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    char16_t unit = static_cast<char16_t>(*dir.U16(units_offset + 2 * i));
    if (AsciiUpper(unit) != AsciiUpper(wanted[i])) return false;
  }
  return true;
}

struct DirectoryEntry {
  uint32_t name;    // high bit set: offset of a name; else an integer id
  uint32_t target;  // high bit set: offset of a subdirectory; else of a data entry
};

// The entries of the directory at `offset`; nullopt when its header or its
// entry array does not fit. The count comes from the file, so the array is
// checked as a whole before any entry is read.
struct DirectoryView {
  size_t entries_offset = 0;
  size_t named_count = 0;
  size_t total_count = 0;
};

std::optional<DirectoryView> OpenDirectory(const Reader& dir, size_t offset) {
  std::optional<uint16_t> named = dir.U16(offset + 12);
  std::optional<uint16_t> ids = dir.U16(offset + 14);
  if (!dir.Has(offset, kResourceDirectoryHeaderSize) || !named || !ids) return std::nullopt;
  DirectoryView view;
  view.entries_offset = offset + kResourceDirectoryHeaderSize;
  view.named_count = *named;
  view.total_count = static_cast<size_t>(*named) + *ids;
  if (!dir.Has(view.entries_offset, view.total_count * kResourceEntrySize)) return std::nullopt;
  return view;
}

DirectoryEntry EntryAt(const Reader& dir, const DirectoryView& view, size_t index) {
  size_t at = view.entries_offset + index * kResourceEntrySize;
  return DirectoryEntry{*dir.U32(at), *dir.U32(at + 4)};
}

bool EntryMatches(const Reader& dir, const DirectoryEntry& entry, const ResourceId& id) {
  bool entry_is_name = (entry.name & kHighBit) != 0;
  if (id.is_integer()) return !entry_is_name && entry.name == id.id();
  return entry_is_name && NameMatches(dir, entry.name & ~kHighBit, id.name());
}

// The entry of the directory at `offset` that `id` selects; nullopt when
// there is none. Named entries and id entries are both searched whatever
// their declared split, since some linkers do not sort them.
std::optional<DirectoryEntry> FindEntry(const Reader& dir, size_t offset, const ResourceId& id) {
  std::optional<DirectoryView> view = OpenDirectory(dir, offset);
  if (!view) return std::nullopt;
  for (size_t i = 0; i < view->total_count; ++i) {
    DirectoryEntry entry = EntryAt(dir, *view, i);
    if (EntryMatches(dir, entry, id)) return entry;
  }
  return std::nullopt;
}

std::optional<DirectoryEntry> FirstEntry(const Reader& dir, size_t offset) {
  std::optional<DirectoryView> view = OpenDirectory(dir, offset);
  if (!view || view->total_count == 0) return std::nullopt;
  return EntryAt(dir, *view, 0);
}

// The language entry: the wanted one, or the neutral one, or the first one.
std::optional<DirectoryEntry> FindLanguage(const Reader& dir, size_t offset, std::optional<uint16_t> language) {
  if (language) return FindEntry(dir, offset, ResourceId(*language));
  if (std::optional<DirectoryEntry> neutral = FindEntry(dir, offset, ResourceId(kLanguageNeutral))) return neutral;
  return FirstEntry(dir, offset);
}

// Offset of the subdirectory an entry of the first two levels points at.
std::optional<size_t> Subdirectory(const DirectoryEntry& entry) {
  if ((entry.target & kHighBit) == 0) return std::nullopt;
  return static_cast<size_t>(entry.target & ~kHighBit);
}

}  // namespace

ResourceId ResourceId::FromText(std::u16string_view text) {
  if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#') {
    uint32_t value = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (digits && value <= 0xFFFF) return ResourceId(static_cast<uint16_t>(value));
  }
  return ResourceId(std::u16string(text));
}

std::optional<PeImage> PeImage::Parse(std::string_view file) {
  Reader reader(file);
  if (!reader.Has(0, kDosHeaderSize) || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  size_t pe_offset = *reader.U32(kLfanewOffset);
  std::optional<std::string_view> signature = reader.Slice(pe_offset, 4);
  if (!signature || *signature != std::string_view("PE\0\0", 4)) return std::nullopt;

  size_t coff = pe_offset + 4;
  if (!reader.Has(coff, kCoffHeaderSize)) return std::nullopt;
  PeImage image;
  image.file_ = file;
  image.machine_ = *reader.U16(coff);
  image.section_count_ = *reader.U16(coff + 2);
  size_t optional_size = *reader.U16(coff + 16);
  size_t optional_offset = coff + kCoffHeaderSize;
  if (!reader.Has(optional_offset, optional_size)) return std::nullopt;

  std::optional<uint16_t> magic = reader.U16(optional_offset);
  if (!magic || optional_size < 2) return std::nullopt;
  size_t count_offset;
  if (*magic == kMagicPe32) {
    count_offset = kRvaCountOffsetPe32;
  } else if (*magic == kMagicPe32Plus) {
    count_offset = kRvaCountOffsetPe32Plus;
    image.pe32_plus_ = true;
  } else {
    return std::nullopt;
  }
  // The fixed fields up to NumberOfRvaAndSizes must lie inside the declared
  // optional header.
  if (optional_size < count_offset + 4) return std::nullopt;
  image.size_of_headers_ = *reader.U32(optional_offset + kSizeOfHeadersOffset);
  image.checksum_offset_ = optional_offset + kCheckSumOffset;
  image.data_directory_offset_ = optional_offset + count_offset + 4;
  // Entries beyond the declared optional header or beyond the 16 the format
  // defines are ignored, as the loader does.
  uint32_t declared = *reader.U32(optional_offset + count_offset);
  size_t room = (optional_size - count_offset - 4) / kDataDirectoryEntrySize;
  image.data_directory_count_ =
      static_cast<uint32_t>(std::min<size_t>({static_cast<size_t>(declared), room, kMaxDataDirectories}));

  image.section_table_offset_ = optional_offset + optional_size;
  if (!reader.Has(image.section_table_offset_, static_cast<size_t>(image.section_count_) * kSectionHeaderSize)) {
    return std::nullopt;
  }
  return image;
}

std::optional<DataDirectory> PeImage::GetDataDirectory(size_t index) const {
  std::optional<size_t> offset = data_directory_offset(index);
  if (!offset) return std::nullopt;
  Reader reader(file_);
  return DataDirectory{*reader.U32(*offset), *reader.U32(*offset + 4)};
}

std::optional<size_t> PeImage::data_directory_offset(size_t index) const {
  if (index >= data_directory_count_) return std::nullopt;
  return data_directory_offset_ + index * kDataDirectoryEntrySize;
}

std::optional<std::string_view> PeImage::CertificateTable() const {
  std::optional<DataDirectory> entry = GetDataDirectory(kDirectoryCertificate);
  if (!entry || entry->address == 0 || entry->size == 0) return std::nullopt;
  return Reader(file_).Slice(entry->address, entry->size);
}

std::optional<PeImage::Located> PeImage::Locate(uint32_t rva) const {
  Reader reader(file_);
  for (size_t i = 0; i < section_count_; ++i) {
    size_t header = section_table_offset_ + i * kSectionHeaderSize;
    uint32_t virtual_size = *reader.U32(header + 8);
    uint32_t virtual_address = *reader.U32(header + 12);
    uint32_t raw_size = *reader.U32(header + 16);
    uint32_t raw_pointer = *reader.U32(header + 20);
    if (rva < virtual_address) continue;
    uint64_t delta = static_cast<uint64_t>(rva) - virtual_address;
    // The section spans its virtual size in memory (its raw size when the
    // virtual size is 0); only the part backed by file data can be read.
    uint64_t span = virtual_size != 0 ? virtual_size : raw_size;
    if (delta >= span) continue;
    if (delta > raw_size) return std::nullopt;
    uint64_t start = static_cast<uint64_t>(raw_pointer) + delta;
    uint64_t end = static_cast<uint64_t>(raw_pointer) + raw_size;
    if (start > file_.size()) return std::nullopt;
    end = std::min<uint64_t>(end, file_.size());
    return Located{static_cast<size_t>(start), static_cast<size_t>(end - start)};
  }
  // The headers are mapped at RVA 0 as they stand in the file.
  size_t headers_end = std::min<size_t>(size_of_headers_, file_.size());
  if (rva < headers_end) return Located{rva, headers_end - rva};
  return std::nullopt;
}

std::optional<size_t> PeImage::RvaToFileOffset(uint32_t rva) const {
  std::optional<Located> located = Locate(rva);
  if (!located) return std::nullopt;
  return located->offset;
}

std::optional<std::string_view> PeImage::ReadAtRva(uint32_t rva, uint32_t size) const {
  std::optional<Located> located = Locate(rva);
  if (!located || size > located->readable) return std::nullopt;
  return file_.substr(located->offset, size);
}

std::optional<std::string_view> PeImage::ResourceDirectoryBytes() const {
  std::optional<DataDirectory> entry = GetDataDirectory(kDirectoryResource);
  if (!entry || entry->address == 0) return std::nullopt;
  std::optional<Located> located = Locate(entry->address);
  if (!located) return std::nullopt;
  return file_.substr(located->offset, located->readable);
}

std::optional<std::string_view> PeImage::FindResource(const ResourceId& type, const ResourceId& name,
                                                      std::optional<uint16_t> language) const {
  std::optional<std::string_view> bytes = ResourceDirectoryBytes();
  if (!bytes) return std::nullopt;
  Reader dir(*bytes);
  std::optional<DirectoryEntry> type_entry = FindEntry(dir, 0, type);
  if (!type_entry) return std::nullopt;
  std::optional<size_t> names = Subdirectory(*type_entry);
  if (!names) return std::nullopt;
  std::optional<DirectoryEntry> name_entry = FindEntry(dir, *names, name);
  if (!name_entry) return std::nullopt;
  std::optional<size_t> languages = Subdirectory(*name_entry);
  if (!languages) return std::nullopt;
  std::optional<DirectoryEntry> leaf = FindLanguage(dir, *languages, language);
  // The third level must point at a data entry, never at another directory.
  if (!leaf || (leaf->target & kHighBit) != 0) return std::nullopt;
  if (!dir.Has(leaf->target, kResourceDataEntrySize)) return std::nullopt;
  uint32_t data_rva = *dir.U32(leaf->target);
  uint32_t data_size = *dir.U32(leaf->target + 4);
  return ReadAtRva(data_rva, data_size);
}

std::optional<std::string_view> PeImage::FindFirstResource(const ResourceId& type) const {
  std::optional<std::string_view> bytes = ResourceDirectoryBytes();
  if (!bytes) return std::nullopt;
  Reader dir(*bytes);
  std::optional<DirectoryEntry> type_entry = FindEntry(dir, 0, type);
  if (!type_entry) return std::nullopt;
  std::optional<size_t> names = Subdirectory(*type_entry);
  if (!names) return std::nullopt;
  std::optional<DirectoryEntry> first = FirstEntry(dir, *names);
  if (!first) return std::nullopt;
  if ((first->name & kHighBit) == 0) {
    return FindResource(type, ResourceId(static_cast<uint16_t>(first->name)));
  }
  // A named first entry: look it up by the name it carries.
  uint32_t name_offset = first->name & ~kHighBit;
  std::optional<uint16_t> length = dir.U16(name_offset);
  if (!length || !dir.Has(static_cast<size_t>(name_offset) + 2, static_cast<size_t>(*length) * 2)) {
    return std::nullopt;
  }
  std::u16string name;
  for (size_t i = 0; i < *length; ++i) name.push_back(static_cast<char16_t>(*dir.U16(name_offset + 2 + 2 * i)));
  return FindResource(type, ResourceId(std::move(name)));
}

std::optional<FixedFileInfo> ParseVersionResource(std::string_view resource) {
  static constexpr std::u16string_view kKey = u"VS_VERSION_INFO";
  Reader reader(resource);
  std::optional<uint16_t> length = reader.U16(0);
  std::optional<uint16_t> value_length = reader.U16(2);
  if (!length || !value_length) return std::nullopt;
  // The block may not claim more bytes than the resource holds.
  if (*length > resource.size()) return std::nullopt;
  Reader block(resource.substr(0, *length));
  // Header: wLength, wValueLength, wType, then the key with its NUL.
  size_t key_offset = 6;
  for (size_t i = 0; i <= kKey.size(); ++i) {
    std::optional<uint16_t> unit = block.U16(key_offset + 2 * i);
    char16_t expected = i < kKey.size() ? kKey[i] : u'\0';
    if (!unit || *unit != expected) return std::nullopt;
  }
  size_t value_offset = key_offset + 2 * (kKey.size() + 1);
  value_offset = (value_offset + 3) & ~static_cast<size_t>(3);  // 32-bit alignment
  if (*value_length < kFixedFileInfoSize || !block.Has(value_offset, kFixedFileInfoSize)) return std::nullopt;
  if (*block.U32(value_offset) != kFixedFileInfoSignature) return std::nullopt;
  auto u32 = [&](size_t field) { return *block.U32(value_offset + field); };
  auto u64 = [&](size_t high, size_t low) { return (static_cast<uint64_t>(u32(high)) << 32) | u32(low); };
  FixedFileInfo info;
  info.struct_version = u32(4);
  info.file_version = u64(8, 12);
  info.product_version = u64(16, 20);
  info.file_flags_mask = u32(24);
  info.file_flags = u32(28);
  info.file_os = u32(32);
  info.file_type = u32(36);
  info.file_subtype = u32(40);
  info.file_date = u64(44, 48);
  return info;
}

std::optional<FixedFileInfo> ReadFixedFileInfo(std::string_view file) {
  std::optional<PeImage> image = PeImage::Parse(file);
  if (!image) return std::nullopt;
  std::optional<std::string_view> resource =
      image->FindResource(ResourceId(kResourceTypeVersion), ResourceId(kVersionInfoResourceId));
  if (!resource) resource = image->FindFirstResource(ResourceId(kResourceTypeVersion));
  if (!resource) return std::nullopt;
  return ParseVersionResource(*resource);
}

}  // namespace installer
