#include "platform/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

// Opens a regular file for reading. O_NONBLOCK keeps the open of a pipe
// from waiting for a writer; it has no effect on a regular file. O_NOCTTY
// keeps a terminal at the path from becoming the controlling one before it
// is refused.
int OpenRegularFile(const base::FilePath& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

ReadOnlyFile ReadOnlyFile::Open(const base::FilePath& path) { return ReadOnlyFile(OpenRegularFile(path)); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<uint64_t> ReadOnlyFile::GetLength() const {
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) return std::nullopt;
  if (st.st_size < 0) {
    errno = EINVAL;
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool ReadOnlyFile::Read(void* buffer, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = read(fd_, out, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // the file ended before the requested count
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() {
  if (data_) munmap(const_cast<uint8_t*>(data_), length_);
  data_ = nullptr;
  length_ = 0;
}

bool MappedFile::Open(const base::FilePath& path) {
  Unmap();
  int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
    close(fd);
    errno = st.st_size == 0 ? EINVAL : EFBIG;
    return false;
  }
  size_t length = static_cast<size_t>(st.st_size);
  void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  int saved = errno;
  close(fd);  // the mapping keeps the file referenced
  if (address == MAP_FAILED) {
    errno = saved;
    return false;
  }
  data_ = static_cast<const uint8_t*>(address);
  length_ = length;
  return true;
}

bool ReadRegularFile(const base::FilePath& path, std::string* contents, uint64_t max_size) {
  if (contents) contents->clear();
  const posix::ScopedFd fd(OpenRegularFile(path));
  if (!fd.is_valid()) return false;
  // Read to the end rather than to the length taken at open: a file that
  // grows meanwhile still ends within max_size or fails.
  std::string data;
  char buffer[16 * 1024];
  uint64_t total = 0;
  while (true) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > max_size) {
      errno = EFBIG;
      return false;
    }
    if (contents) data.append(buffer, static_cast<size_t>(n));
  }
  if (contents) *contents = std::move(data);
  return true;
}

}  // namespace platform
