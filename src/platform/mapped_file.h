// Read-only access to an existing file: reading it whole through an open
// handle, or mapping it into memory.
//
// Each call maps one-to-one onto the system's call:
//
//   ReadOnlyFile::Open       CreateFileW(GENERIC_READ, FILE_SHARE_READ,
//                            OPEN_EXISTING)
//   ReadOnlyFile::GetLength  GetFileSizeEx
//   ReadOnlyFile::Read       ReadFile (repeated until the count is read)
//   MappedFile::Open         CreateFileW + CreateFileMappingW(PAGE_READONLY)
//                            + MapViewOfFile(FILE_MAP_READ) of the whole file
//   ReadRegularFile          ReadOnlyFile::Open + ReadFile until the end
//
// Only regular files open: a directory, a device or a pipe is refused (the
// system refuses a directory without backup semantics; a pipe opened for
// reading could wait forever for a writer). Every failure leaves the
// thread's last system error (platform::GetLastSystemError) describing it.
//
// A mapping shows the file as it was opened. The installer maps files that
// are not rewritten in place while they run (its own executable; files that
// the project's tools replace by renaming a new file over them), so pages of
// a mapped file never vanish under a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_util.h"

namespace platform {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  // An invalid file (and the system error set) when it cannot be opened.
  static ReadOnlyFile Open(const base::FilePath& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // The current length in bytes; nullopt when it cannot be queried.
  std::optional<uint64_t> GetLength() const;
  // Reads exactly `size` bytes from the current position. False when the
  // file ends first (system error EIO) or a read fails.
  bool Read(void* buffer, size_t size);

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A whole file mapped read-only into memory. Pages are read on first touch,
// so a reader that looks at a few offsets of a large file reads only the
// pages it touches. Unmapped on destruction.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file; false (and the system error set) when it cannot be
  // opened or mapped. An empty file cannot be mapped (the system refuses a
  // mapping of length 0). A second call replaces the earlier mapping.
  bool Open(const base::FilePath& path);

  bool IsValid() const { return data_ != nullptr; }
  const uint8_t* data() const { return data_; }
  size_t length() const { return length_; }
  // The mapped bytes (empty when nothing is mapped).
  std::string_view bytes() const {
    return data_ ? std::string_view(reinterpret_cast<const char*>(data_), length_) : std::string_view();
  }

 private:
  void Unmap();
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

// Reads a whole regular file into `contents`, for every reader of a path
// that the user (or anyone who can write there) controls: a pipe, socket,
// device or directory at the path is refused without waiting, so such a
// file can neither stall the reader nor feed it endless bytes. False (and
// `contents` empty) when the file cannot be opened or read, is not a
// regular file (EACCES, EISDIR for a directory), or holds more than
// `max_size` bytes (EFBIG). `contents` may be null (only checks that the
// file reads).
bool ReadRegularFile(const base::FilePath& path, std::string* contents, uint64_t max_size = UINT64_MAX);

}  // namespace platform
