/*
 * Serializes the report-information stream, reads it back, and patches it inside a written
 * minidump. BuildReportInfoStream lays out a head, a count, an entry table and a string area, with
 * positions relative to the string area. After the dump writer has stored those bytes,
 * FixUpReportInfoStream rewrites the head's annotations position and every entry position as
 * absolute file offsets. ParseReportInfoStream reads either form, chosen by whether a file offset
 * is given. ReadDumpStream and the fix-up find the stream through the same directory lookup, and
 * all integers go through the little-endian helpers here.
 */
#include "support/crash_report_stream.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace upload_file_minicrashpad {
namespace {

// Only the entry count at offset 8 and the directory position at offset 12 of the 32-byte dump
// header are read; each directory entry holds type, size and position, 4 bytes each.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;

void PutU32(std::string* out, uint32_t value) {
  // Least significant byte first, so 0x01020304 appends 04 03 02 01.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t GetU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // Walks from the highest byte down while shifting left, which undoes PutU32; the caller must
  // keep at + 4 inside bytes.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

void SetU32(std::string* bytes, size_t at, uint32_t value) {
  // Overwrites in place, so the four bytes must already exist; positions are patched without
  // changing the size.
  for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Writes 16 bytes in the GUID's in-memory order: data1, data2 and data3 little-endian, then data4
// unchanged.
void PutGuid(std::string* out, const base::Guid& guid) {
  PutU32(out, guid.data1);
  out->push_back(static_cast<char>(guid.data2 & 0xff));
  out->push_back(static_cast<char>(guid.data2 >> 8));
  out->push_back(static_cast<char>(guid.data3 & 0xff));
  out->push_back(static_cast<char>(guid.data3 >> 8));
  out->append(reinterpret_cast<const char*>(guid.data4.data()), guid.data4.size());
}

base::Guid GetGuid(std::string_view bytes, size_t at) {
  base::Guid guid;
  guid.data1 = GetU32(bytes, at);
  guid.data2 = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8);
  guid.data3 = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 6]) | static_cast<uint8_t>(bytes[at + 7]) << 8);
  // The caller must guarantee 16 bytes from at; ParseReportInfoStream does so with its 56-byte
  // minimum.
  std::memcpy(guid.data4.data(), bytes.data() + at + 8, 8);
  return guid;
}

void PutString(std::string* out, const std::string& text) {
  // The stored form is length, bytes and one zero byte, so "Z" takes 4 + 1 + 1 = 6 bytes.
  PutU32(out, static_cast<uint32_t>(text.size()));
  out->append(text);
  out->push_back('\0');
}

// The string stored at `at`: length, bytes, a zero byte, all inside.
std::optional<std::string> GetString(std::string_view bytes, uint64_t at) {
  // Checking at > size first keeps size - at from wrapping before the 4-byte length check.
  if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
  const uint64_t length = GetU32(bytes, static_cast<size_t>(at));
  // length comes from 32 bits but is held in 64, so length + 1 cannot overflow; there must be room
  // for the bytes and the terminator.
  if (bytes.size() - at - 4 < length + 1) return std::nullopt;
  // A missing zero byte where the length says the string ends counts as malformed.
  if (bytes[static_cast<size_t>(at + 4 + length)] != '\0') return std::nullopt;
  return std::string(bytes.substr(static_cast<size_t>(at + 4), static_cast<size_t>(length)));
}

bool ReadAt(std::fstream& file, uint64_t offset, char* out, size_t size) {
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(out, static_cast<std::streamsize>(size));
  // A read that runs past the end of the file sets eof and fail, so a short read returns false and
  // the partly filled buffer is not used.
  return file.good();
}

bool WriteAt(std::fstream& file, uint64_t offset, const std::string& bytes) {
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.good();
}

// The directory entry (size, position) of the last stream of `type`.
std::optional<std::pair<uint32_t, uint32_t>> FindStream(std::fstream& file, uint32_t type) {
  std::string header(kHeaderSize, '\0');
  if (!ReadAt(file, 0, header.data(), header.size())) return std::nullopt;
  const uint32_t count = GetU32(header, 8);
  const uint32_t directory = GetU32(header, 12);
  // A count above 4096 is refused before count * 12 bytes are allocated.
  if (count > 4096) return std::nullopt;
  std::string entries(static_cast<size_t>(count) * kDirectoryEntrySize, '\0');
  if (!entries.empty() && !ReadAt(file, directory, entries.data(), entries.size())) return std::nullopt;
  std::optional<std::pair<uint32_t, uint32_t>> found;
  // Every entry is scanned and later matches overwrite earlier ones, so when the type occurs twice
  // the later directory entry wins.
  for (uint32_t i = 0; i < count; ++i) {
    if (GetU32(entries, i * kDirectoryEntrySize) == type)
      found =
          std::make_pair(GetU32(entries, i * kDirectoryEntrySize + 4), GetU32(entries, i * kDirectoryEntrySize + 8));
  }
  return found;
}

}  // namespace

std::string BuildReportInfoStream(const ReportInfo& info) {
  std::string strings;
  std::string entries;
  // std::map iterates in ascending key order, which is the order the parser demands.
  for (const auto& [key, value] : info.params) {
    // Each position is the string area's size before the string is appended, which is the string's
    // offset from the area's start.
    PutU32(&entries, static_cast<uint32_t>(strings.size()));
    PutString(&strings, key);
    PutU32(&entries, static_cast<uint32_t>(strings.size()));
    PutString(&strings, value);
  }
  const uint32_t n = static_cast<uint32_t>(info.params.size());
  std::string out;
  PutU32(&out, kVersion);
  PutGuid(&out, info.report_id);
  PutGuid(&out, info.client_id);
  // Counts the count word, the n eight-byte entries and the string area; three parameters with 56
  // string bytes give 4 + 24 + 56 = 84.
  PutU32(&out, static_cast<uint32_t>(4 + 8 * static_cast<uint64_t>(n) + strings.size()));
  // As built, the annotations follow the 52-byte head at stream offset 52; the fix-up adds the
  // stream's file offset.
  PutU32(&out, kReportInfoHeadSize);
  PutU32(&out, 0);
  PutU32(&out, 0);
  PutU32(&out, n);
  out += entries;
  out += strings;
  return out;
}

std::optional<ReportInfo> ParseReportInfoStream(std::string_view stream, std::optional<uint64_t> file_offset) {
  // 56 bytes cover the head and the count, so every fixed-offset read below stays inside.
  if (stream.size() < kReportInfoHeadSize + 4 || GetU32(stream, 0) != kVersion) return std::nullopt;
  ReportInfo info;
  info.report_id = GetGuid(stream, 4);
  info.client_id = GetGuid(stream, 20);
  const uint64_t annotations_size = GetU32(stream, 36);
  const uint64_t annotations_position = GetU32(stream, 40);
  const uint64_t base = file_offset.value_or(0);
  // This also tells the forms apart: a built stream read with file offset 100 expects 152 but
  // holds 52.
  if (annotations_position != base + kReportInfoHeadSize) return std::nullopt;
  if (GetU32(stream, 44) != 0 || GetU32(stream, 48) != 0) return std::nullopt;
  const uint64_t n = GetU32(stream, kReportInfoHeadSize);
  const uint64_t strings_at = kReportInfoHeadSize + 4 + 8 * n;
  // The stream must end exactly where the annotations end, so trailing or missing bytes are
  // refused.
  if (strings_at > stream.size() || annotations_size != stream.size() - kReportInfoHeadSize) return std::nullopt;
  // Positions count from the string area as built, from the file's start
  // once fixed up.
  auto string_at = [&](uint32_t position) -> std::optional<std::string> {
    uint64_t at = strings_at + position;
    if (file_offset) {
      // A fixed-up position must point at the string area or past it; for a stream at 340 with
      // three entries the area starts at stream offset 80, so position 420 maps to 80.
      if (position < *file_offset + strings_at) return std::nullopt;
      at = position - *file_offset;
    }
    return GetString(stream, at);
  };
  for (uint64_t i = 0; i < n; ++i) {
    const size_t entry = static_cast<size_t>(kReportInfoHeadSize + 4 + 8 * i);
    std::optional<std::string> key = string_at(GetU32(stream, entry));
    std::optional<std::string> value = string_at(GetU32(stream, entry + 4));
    if (!key || !value) return std::nullopt;
    // Requiring each key to exceed the previous one rejects duplicates and out-of-order keys, and
    // lets every insert go at the end.
    if (!info.params.empty() && info.params.rbegin()->first >= *key) return std::nullopt;
    info.params.emplace_hint(info.params.end(), std::move(*key), std::move(*value));
  }
  return info;
}

bool FixUpReportInfoStream(const base::FilePath& path, uint32_t expected_count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  std::optional<std::pair<uint32_t, uint32_t>> stream = FindStream(file, kReportInfoStreamType);
  if (!stream) return false;
  // second is the stream's file offset; first is its size.
  const uint64_t position = stream->second;
  std::string head(kReportInfoHeadSize, '\0');
  if (!ReadAt(file, position, head.data(), head.size())) return false;
  // A head that was already rewritten no longer reads 52, so a second fix-up stops here.
  if (GetU32(head, 40) != kReportInfoHeadSize) return false;
  SetU32(&head, 40, static_cast<uint32_t>(position + kReportInfoHeadSize));
  if (!WriteAt(file, position, head)) return false;
  std::string count(4, '\0');
  if (!ReadAt(file, position + kReportInfoHeadSize, count.data(), count.size())) return false;
  const uint32_t n = GetU32(count, 0);
  if (n != expected_count) return false;
  std::string entries(static_cast<size_t>(n) * 8, '\0');
  if (!entries.empty() && !ReadAt(file, position + kReportInfoHeadSize + 4, entries.data(), entries.size()))
    return false;
  // The absolute offset of the string area is stream offset + 52 + 4 + 8n; a stream at 340 with
  // three entries gives 340 + 80 = 420.
  const uint32_t shift = static_cast<uint32_t>(position + kReportInfoHeadSize + 4 + 8 * static_cast<uint64_t>(n));
  // Key and value positions are both 4-byte words, so every word of the entries gets the same
  // shift.
  for (size_t i = 0; i < entries.size(); i += 4) SetU32(&entries, i, GetU32(entries, i) + shift);
  if (!entries.empty() && !WriteAt(file, position + kReportInfoHeadSize + 4, entries)) return false;
  // Flushing makes write errors show up in good().
  file.flush();
  return file.good();
}

std::optional<std::pair<std::string, uint32_t>> ReadDumpStream(const base::FilePath& path, uint32_t type) {
  std::fstream file(path, std::ios::in | std::ios::binary);
  if (!file) return std::nullopt;
  std::optional<std::pair<uint32_t, uint32_t>> stream = FindStream(file, type);
  if (!stream) return std::nullopt;
  // A zero-size stream skips the read and yields an empty string.
  std::string bytes(stream->first, '\0');
  if (!bytes.empty() && !ReadAt(file, stream->second, bytes.data(), bytes.size())) return std::nullopt;
  return std::make_pair(std::move(bytes), stream->second);
}

}  // namespace upload_file_minicrashpad
