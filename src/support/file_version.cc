#include "support/file_version.h"

#include <system_error>

#include "base/strings.h"
#include "build_config.h"
#include "platform/file_times.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "support/logging.h"

namespace installer {
namespace {

// "a.b.c.d", each part at most 0xFFFF, packed into 64 bits as the version
// resources do.
std::optional<uint64_t> PackedVersion(std::string_view text) {
  std::optional<std::vector<uint32_t>> parts = base::ParseDottedVersion(text);
  if (!parts || parts->size() != 4) return std::nullopt;
  uint64_t version = 0;
  for (uint32_t part : *parts) {
    if (part > 0xFFFF) return std::nullopt;
    version = (version << 16) | part;
  }
  return version;
}

bool IsOwnExecutable(const base::FilePath& path) {
  base::FilePath own = platform::GetOwnExecutablePath();
  if (own.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(path, own, error) && !error;
}

}  // namespace

uint64_t GetOwnProductVersion() {
  static const uint64_t version = PackedVersion(TAVRIX_PRODUCT_VERSION).value_or(0);
  return version;
}

std::string VersionToString(uint64_t version) {
  return std::to_string((version >> 48) & 0xFFFF) + "." + std::to_string((version >> 32) & 0xFFFF) + "." +
         std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

std::optional<FixedFileInfo> GetFixedFileInfo(const base::FilePath& path) {
  platform::MappedFile file;
  if (file.Open(path)) {
    if (std::optional<FixedFileInfo> info = ReadFixedFileInfo(file.bytes())) return info;
  }
  if (!IsOwnExecutable(path)) return std::nullopt;
  FixedFileInfo own;
  own.file_version = GetOwnProductVersion();
  own.product_version = GetOwnProductVersion();
  return own;
}

bool GetFileVersion(const base::FilePath& path, uint64_t* version) {
  std::optional<FixedFileInfo> info = GetFixedFileInfo(path);
  if (!info) return false;
  *version = info->product_version;
  TLOG(INFO, "installer::GetFileVersion") << "File: " << path << " Version: " << (*version >> 32) << "."
                                          << (*version & 0xFFFFFFFFu);
  return true;
}

}  // namespace installer

std::string GetFileVersionString(const base::FilePath& path) {
  uint64_t version = 0;
  if (!installer::GetFileVersion(path, &version)) return "0.0.0.0";
  return installer::VersionToString(version);
}

bool GetFileVersionDate(const base::FilePath& path, uint64_t* date) {
  std::optional<installer::FixedFileInfo> info = installer::GetFixedFileInfo(path);
  if (!info) return false;
  *date = info->file_date;
  return true;
}

bool GetFileTimes(const base::FilePath& path, uint64_t* creation, uint64_t* last_access, uint64_t* last_write) {
  std::optional<platform::FileTimes> times = platform::GetFileTimes(path);
  if (!times) return false;
  *creation = times->creation;
  *last_access = times->last_access;
  *last_write = times->last_write;
  return true;
}
