// Files of an MS-CAB cabinet held in memory (the system's cabinet
// decompressor: FDICreate / FDICopy / FDIDestroy over memory-backed I/O).
//
// The cabinet is read from the caller's bytes and every file is written to
// memory; nothing touches the disk.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace platform {

// File name (as stored in the cabinet) to content.
using CabinetFiles = std::map<std::string, std::string>;

// The most bytes one extraction decompresses, counting the bytes of files
// it extracts and the bytes it must decompress only to skip to them. A
// cabinet that would need more is treated as corrupt at the file that
// crosses the bound, so a small hostile cabinet cannot make the installer
// allocate or churn through gigabytes. Packages are a few kilobytes.
inline constexpr size_t kMaxCabinetDecompressedBytes = 16u << 20;

// Clears `files`, then extracts from `cabinet` the file named `wanted_name`
// (exact, case-sensitive comparison) or, when `wanted_name` is empty, every
// file, in cabinet order; a later file of the same name replaces an earlier
// one. True when every chosen file was extracted. On a corrupt cabinet the
// files completed before the fault stay in `files` and the result is false.
// A cabinet that is part of a multi-cabinet set (it names a predecessor or
// a successor) is refused: false, nothing extracted.
bool ExtractCabinetFile(std::string_view cabinet, std::string_view wanted_name, CabinetFiles* files);

}  // namespace platform
