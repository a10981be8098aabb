// The file operations the log writer needs: a file opened for appending
// (every write lands at the current end, even with several writers), its
// length, and an atomic move that replaces the target.
//
// Failures are reported with the runtime's platform-neutral file error codes
// (FileError), so the logger can write the same numbers on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/file_util.h"

namespace platform {

enum FileError : int {
  kFileOk = 0,
  kFileErrorFailed = -1,
  kFileErrorInUse = -2,
  kFileErrorExists = -3,
  kFileErrorNotFound = -4,
  kFileErrorAccessDenied = -5,
  kFileErrorTooManyOpened = -6,
  kFileErrorNoMemory = -7,
  kFileErrorNoSpace = -8,
  kFileErrorInvalidOperation = -10,
  kFileErrorIO = -16,
};

// Maps a system error code (errno here) to a FileError:
//   EACCES, EPERM, EROFS, EISDIR     -> kFileErrorAccessDenied (the target is
//                                       a directory: the system refuses to
//                                       replace it, as a move onto a folder
//                                       is refused elsewhere)
//   EBUSY, ETXTBSY                   -> kFileErrorInUse
//   EEXIST, ENOTEMPTY                -> kFileErrorExists
//   ENOENT, ENOTDIR                  -> kFileErrorNotFound
//   EMFILE, ENFILE                   -> kFileErrorTooManyOpened
//   ENOMEM                           -> kFileErrorNoMemory
//   ENOSPC, EDQUOT                   -> kFileErrorNoSpace
//   EINVAL, EXDEV                    -> kFileErrorInvalidOperation
//   EIO                              -> kFileErrorIO
//   0                                -> kFileOk
//   anything else                    -> kFileErrorFailed
FileError FileErrorFromSystemError(int code);

// A file opened write-only for appending, created (mode 0600, private to the
// user) when missing. Closed on destruction. Not inherited by child processes.
// Only a regular file opens: a symbolic link at the path is not followed,
// and a pipe, device or directory is refused at once (never waited on).
class AppendFile {
 public:
  AppendFile() = default;
  // An invalid file (and the system error set) when it cannot be opened.
  static AppendFile Open(const base::FilePath& path);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // Current length in bytes; nullopt when it cannot be read.
  std::optional<uint64_t> Length() const;
  // Appends all of `data` at the end of the file with one write call where
  // the system allows (a short write is continued, an interrupted one
  // retried). False when not everything could be written.
  bool Write(std::string_view data);
  void Close();

 private:
  friend class AppendFileAccess;  // hands an open log file to another process
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Moves `from` onto `to`, replacing `to` atomically when it exists (readers
// see the old or the new file, never neither). Returns kFileOk or the
// FileError of the failure.
FileError ReplaceFile(const base::FilePath& from, const base::FilePath& to);

}  // namespace platform
