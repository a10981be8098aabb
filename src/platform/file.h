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
// Sharing on this platform. The system's share modes say what other openers
// may do while a handle is open; POSIX has no such rule, so it is carried by
// the file's permission bits, which every later open is checked against.
// While handles of this process are open on a file, its mode grants the
// owner read permission only if every open handle shares reading, write
// permission only if every one shares writing, and execute permission while
// a handle opened for execution is open; group and others get nothing. When
// the last handle closes, the mode the file had before is restored. So a
// file created with kShareRead cannot be opened for writing by any process
// (of any user but the superuser, who is not bound by permissions) from the
// moment it exists until its handle closes, and a file opened with
// kShareNone cannot be opened at all. The handles themselves keep the access
// they were opened with. Only the owner of a file can open it with a
// sharing rule (the mode cannot be set otherwise); such an open fails with
// EPERM. The rule binds opens that happen after the mode is set: a writer
// that had the file open before keeps its access, which the installer
// excludes by creating its files itself in the user's private temporary
// directory.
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
