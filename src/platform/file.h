// Files opened with a sharing rule, unique temporary files, and moving a
// finished file into place: the calls behind the setup archive and the
// downloaded side files.
//
//   CreateUniqueTempFile  GetTempFileNameW(dir, prefix, 0) (creates the file)
//   File::CreateForWriting
//                         CreateFileW(GENERIC_WRITE, share, CREATE_ALWAYS)
//   File::OpenForReadingAndExecution
//                         CreateFileW(GENERIC_READ | GENERIC_EXECUTE, share,
//                         OPEN_EXISTING)
//   File::Write           WriteFile (until every byte is written)
//   File::Truncate        SetFilePointer(length, FILE_BEGIN) + SetEndOfFile
//   MoveFileReplacing     MoveFileExW(MOVEFILE_REPLACE_EXISTING |
//                         MOVEFILE_COPY_ALLOWED)
//
// Sharing: while a handle is open, an open by any process that its share
// mode excludes fails; the handles themselves keep the access they were
// opened with.
//
// Every failure leaves the thread's last system error describing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/file_util.h"

namespace platform {

enum class FileShare : uint8_t {
  kNone = 0,
  kRead = 1,
  kWrite = 2,
  kReadWrite = 3,
};

// Creates a new, empty file "<dir><prefix>XXXXXX.tmp" (a unique name the
// system chooses; private to the user, mode 0600) and returns its path.
// `dir` must end in a separator or name a directory. Empty path on failure.
base::FilePath CreateUniqueTempFile(const base::FilePath& dir, std::string_view prefix);

class File {
 public:
  File() = default;
  // Creates `path` or truncates an existing file, for writing. A symbolic
  // link is not followed.
  static File CreateForWriting(const base::FilePath& path, FileShare share);
  // Opens an existing regular file for reading and execution. A symbolic
  // link is not followed.
  static File OpenForReadingAndExecution(const base::FilePath& path, FileShare share);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // Writes all `size` bytes at the current position; false when fewer
  // could be written.
  bool Write(const void* data, size_t size);
  // Cuts the file to its first `length` bytes (by default: empties it) and
  // moves the position there, so the next write continues exactly after
  // them. `length` must not exceed the current length.
  bool Truncate(uint64_t length = 0);
  // The current length; false when it cannot be queried.
  bool GetLength(uint64_t* length) const;
  void Close();

 private:
  File(int fd, uint64_t device, uint64_t inode) : fd_(fd), device_(device), inode_(inode) {}
  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

// Moves `from` to `to`, replacing an existing `to`; across file systems the
// content is copied and `from` removed. False when `to` was not replaced
// (then `to` is unchanged and `from` is still there).
bool MoveFileReplacing(const base::FilePath& from, const base::FilePath& to);

}  // namespace platform
