// The report-information stream embedded in every crash dump (the one
// user stream of the dump), and its fix-up once the dump is written.
//
// Layout, all integers little-endian:
//   0   version, 1
//   4   report id (GUID in its in-memory layout: 32-bit, 16-bit and 16-bit
//       fields little-endian, then 8 bytes)
//   20  client id, likewise
//   36  annotations size: 4 + 8 * n + S
//   40  annotations position: 52 as built; after the fix-up the absolute
//       file offset of the annotations
//   44  module list size, 0;  48  module list position, 0
//   52  n, the number of parameters
//   56  n entries in ascending byte order of the key: key position, value
//       position (4 bytes each); relative to the string area as built,
//       absolute file offsets after the fix-up
//   56 + 8 * n  the string area: per entry its key, then its value, each a
//       4-byte byte length, the bytes, one zero byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_util.h"
#include "base/guid.h"

namespace upload_file_minicrashpad {

inline constexpr uint32_t kReportInfoStreamType = 0x43500001;
inline constexpr uint32_t kReportInfoHeadSize = 52;

struct ReportInfo {
  base::Guid report_id;
  base::Guid client_id;
  std::map<std::string, std::string> params;
};

// The stream as it is handed to the dump writer (positions relative).
std::string BuildReportInfoStream(const ReportInfo& info);

// Reads a stream back: as built when `file_offset` is empty, else as fixed
// up in a dump where the stream starts at `file_offset`. nullopt for
// anything malformed (a position or length outside the stream, a missing
// terminator, keys not in strictly ascending order, wrong sizes).
std::optional<ReportInfo> ParseReportInfoStream(std::string_view stream, std::optional<uint64_t> file_offset);

// Makes every position of the report stream in the dump at `path` an
// absolute file offset: finds the last directory entry of the stream's
// type, checks that the head still reads 52 and that the count is
// `expected_count` (the parameters the stream was built with), and rewrites
// the head and the entries. False, leaving the file
// as it is as far as nothing was written yet, on any failed read or check.
bool FixUpReportInfoStream(const base::FilePath& path, uint32_t expected_count);

// The dump's stream of type `type` (the last one of that type) and its file
// offset; nullopt when the file holds no such stream.
std::optional<std::pair<std::string, uint32_t>> ReadDumpStream(const base::FilePath& path, uint32_t type);

}  // namespace upload_file_minicrashpad
