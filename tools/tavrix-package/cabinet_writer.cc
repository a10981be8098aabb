#include "cabinet_writer.h"

#include <zlib.h>

#include <cstring>

namespace tavrix_package {

namespace {

constexpr size_t kBlockSize = 32768;  // uncompressed bytes per MSZIP block
constexpr uint16_t kCompressMszip = 1;
constexpr uint16_t kAttribArchive = 0x20;
constexpr uint16_t kAttribUtfName = 0x80;
constexpr size_t kHeaderSize = 36;
constexpr size_t kFolderSize = 8;

void PutU16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>(value >> 8));
}

void PutU32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One MSZIP block: "CK" and a complete raw deflate stream of `input`. Each
// block stands alone (it refers to no earlier block), which every MSZIP
// decoder accepts.
bool CompressBlock(const char* input, size_t size, std::string* out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::string buffer(deflateBound(&stream, size) + 2, '\0');
  buffer[0] = 'C';
  buffer[1] = 'K';
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + 2);
  stream.avail_out = static_cast<uInt>(buffer.size() - 2);
  const int result = deflate(&stream, Z_FINISH);
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  buffer.resize(produced + 2);
  *out = std::move(buffer);
  return true;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

uint32_t CabinetDataChecksum(const unsigned char* data, size_t size, uint32_t seed) {
  uint32_t sum = seed;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    sum ^= static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
           static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
  }
  uint32_t tail = 0;
  switch (size - i) {
    case 3:
      tail |= static_cast<uint32_t>(data[i++]) << 16;
      [[fallthrough]];
    case 2:
      tail |= static_cast<uint32_t>(data[i++]) << 8;
      [[fallthrough]];
    case 1:
      tail |= data[i];
  }
  return sum ^ tail;
}

std::string WriteMszipCabinet(const std::vector<CabinetEntry>& entries, uint16_t dos_date, uint16_t dos_time) {
  if (entries.size() > 0xffff) return {};
  std::string folder_data;  // all files one after another
  std::string file_table;
  for (const CabinetEntry& entry : entries) {
    if (entry.name.empty() || entry.name.size() > 255 || entry.name.find('\0') != std::string::npos) return {};
    if (folder_data.size() + entry.content.size() > 0xffffffffu) return {};
    PutU32(&file_table, static_cast<uint32_t>(entry.content.size()));
    PutU32(&file_table, static_cast<uint32_t>(folder_data.size()));
    PutU16(&file_table, 0);  // folder 0
    PutU16(&file_table, dos_date);
    PutU16(&file_table, dos_time);
    PutU16(&file_table, IsAscii(entry.name) ? kAttribArchive : kAttribArchive | kAttribUtfName);
    file_table += entry.name;
    file_table.push_back('\0');
    folder_data += entry.content;
  }

  std::string blocks;
  size_t block_count = 0;
  for (size_t offset = 0; offset < folder_data.size(); offset += kBlockSize) {
    const size_t size = std::min(kBlockSize, folder_data.size() - offset);
    std::string compressed;
    if (!CompressBlock(folder_data.data() + offset, size, &compressed) || compressed.size() > 0xffff) return {};
    std::string sizes;
    PutU16(&sizes, static_cast<uint16_t>(compressed.size()));
    PutU16(&sizes, static_cast<uint16_t>(size));
    uint32_t checksum =
        CabinetDataChecksum(reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), 0);
    checksum = CabinetDataChecksum(reinterpret_cast<const unsigned char*>(sizes.data()), sizes.size(), checksum);
    PutU32(&blocks, checksum);
    blocks += sizes;
    blocks += compressed;
    ++block_count;
  }
  if (block_count > 0xffff) return {};

  const size_t files_offset = kHeaderSize + kFolderSize;
  const size_t data_offset = files_offset + file_table.size();
  const size_t total = data_offset + blocks.size();
  if (total > 0x7fffffff) return {};

  std::string cabinet;
  cabinet.reserve(total);
  cabinet += "MSCF";
  PutU32(&cabinet, 0);
  PutU32(&cabinet, static_cast<uint32_t>(total));
  PutU32(&cabinet, 0);
  PutU32(&cabinet, static_cast<uint32_t>(files_offset));
  PutU32(&cabinet, 0);
  cabinet.push_back(3);  // format version 1.3
  cabinet.push_back(1);
  PutU16(&cabinet, 1);  // one folder
  PutU16(&cabinet, static_cast<uint16_t>(entries.size()));
  PutU16(&cabinet, 0);  // no flags: a single cabinet, no reserved space
  PutU16(&cabinet, 0);  // set id
  PutU16(&cabinet, 0);  // index in the set
  PutU32(&cabinet, static_cast<uint32_t>(data_offset));
  PutU16(&cabinet, static_cast<uint16_t>(block_count));
  PutU16(&cabinet, kCompressMszip);
  cabinet += file_table;
  cabinet += blocks;
  return cabinet;
}

}  // namespace tavrix_package
