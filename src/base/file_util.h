// File helpers. Paths are std::filesystem::path (UTF-8 on this platform);
// text that travels as UTF-16 converts with PathFromUTF16 / PathToUTF16.
// None of these throws; failures are reported as false / empty and leave
// errno describing the cause.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using FilePath = std::filesystem::path;

FilePath PathFromUTF16(std::u16string_view path);
std::u16string PathToUTF16(const FilePath& path);
std::string PathToUTF8(const FilePath& path);

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);
// Creates the directory and every missing parent; true when it exists after.
bool CreateDirectories(const FilePath& path);
// Reads the whole file; false when it cannot be opened or read completely,
// or when it is larger than max_size.
bool ReadFileToString(const FilePath& path, std::string* contents,
                      uint64_t max_size = UINT64_MAX);
// Writes through a temporary file in the same directory, flushes it and
// renames it over the target: readers see the old or the new content, never
// a half-written file.
bool WriteFileAtomically(const FilePath& path, std::string_view contents);
bool DeleteFile(const FilePath& path);             // true when absent after
bool DeletePathRecursively(const FilePath& path);  // true when absent after
std::optional<uint64_t> GetFileSize(const FilePath& path);
bool CopyFile(const FilePath& from, const FilePath& to);
// Inserts `suffix` before the extension: "a/lite.log" + "_old" -> "a/lite_old.log".
FilePath InsertBeforeExtension(const FilePath& path, std::string_view suffix);

}  // namespace base
