// File versions and file times.
//
// Versions come from the version resource of a PE file, read by the portable
// PE reader (support/pe_image.h): any file, of any size or content, yields
// either its version or a failure, never a crash.
//
// The installer's own executable is not a PE file on this platform; asked
// about it, the helpers answer with the product version of the build
// (TAVRIX_PRODUCT_VERSION, as file and product version, file date 0), which
// is what its version resource holds on Windows. So "lite_ver" and the like
// report the real version, never 0.0.0.0. A file counts as the own
// executable when it is the same file (device and inode) as the running
// program and carries no version resource of its own.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_util.h"
#include "base/pe_image.h"

namespace installer {

// The 64-bit product version of the file (most significant word high).
// Logs INFO "File: <path> Version: <ms>.<ls>" on success. False, without a
// log line, when the file cannot be read, is not a PE file or has no usable
// version resource (none, or a fixed part shorter than 52 bytes).
bool GetFileVersion(const base::FilePath& path, uint64_t* version);

// The fixed part of the file's version resource; nullopt as above.
std::optional<FixedFileInfo> GetFixedFileInfo(const base::FilePath& path);

// The product version of this build as a 64-bit version.
uint64_t GetOwnProductVersion();

// "a.b.c.d" of a 64-bit version.
std::string VersionToString(uint64_t version);

}  // namespace installer

// "a.b.c.d" of the file's product version (installer::GetFileVersion);
// "0.0.0.0" when that fails.
std::string GetFileVersionString(const base::FilePath& path);

// The file date of the version resource (most significant word high). False
// when there is no usable version resource. No log line.
bool GetFileVersionDate(const base::FilePath& path, uint64_t* date);

// Creation, last-access and last-write times, each in 100-ns units since
// 1601-01-01 UTC. False when the file cannot be queried. No log line.
bool GetFileTimes(const base::FilePath& path, uint64_t* creation, uint64_t* last_access, uint64_t* last_write);
