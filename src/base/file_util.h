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
// or when it is larger than max_size. `contents` may be null (only checks
// that the file reads); it is left empty on failure.
bool ReadFileToString(const FilePath& path, std::string* contents,
                      uint64_t max_size = UINT64_MAX);
// Writes through a temporary file in the same directory, flushes it and
// renames it over the target: readers see the old or the new content, never
// a half-written file. The temporary file is "<target>.<16 random hex>.tmp",
// unique per writer, so several processes may write the same target at once
// (the last rename wins); it is removed on failure, which leaves the old
// content as it was. The permissions of a replaced file are kept. Data is
// handed to the operating system, not forced to the disk: durability across
// a power loss is the caller's matter.
bool WriteFileAtomically(const FilePath& path, std::string_view contents);
bool DeleteFile(const FilePath& path);             // true when absent after
bool DeletePathRecursively(const FilePath& path);  // true when absent after
std::optional<uint64_t> GetFileSize(const FilePath& path);
bool CopyFile(const FilePath& from, const FilePath& to);  // replaces `to`
// Inserts `suffix` before the extension: "a/lite.log" + "_old" -> "a/lite_old.log".
// Only the last extension counts ("a.tar.gz" -> "a.tar_old.gz"), a leading dot
// is not one (".cfg" -> ".cfg_old"), and dots in directory names are ignored.
// Empty when the path names no file (empty, ".", "..", trailing separator).
FilePath InsertBeforeExtension(const FilePath& path, std::string_view suffix);

}  // namespace base
