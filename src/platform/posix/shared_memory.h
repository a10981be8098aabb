// Named memory private to the current user: the building block of the
// named mutex, the named events and the shared cell.
//
// Each object is a small file in the user's object directory
// (object_directory.h), mapped shared by every process that opens it. Only
// the user can create entries there; an entry that is not a regular file
// of the user closed to everyone else is refused rather than used: a
// foreign object could be read, changed or held by someone else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

// A descriptor closed on destruction.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  bool is_valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A shared mapping, unmapped on destruction.
class ScopedMapping {
 public:
  ScopedMapping() = default;
  ScopedMapping(void* address, size_t size) : address_(address), size_(size) {}
  ScopedMapping(ScopedMapping&& other) noexcept;
  ScopedMapping& operator=(ScopedMapping&& other) noexcept;
  ~ScopedMapping();
  ScopedMapping(const ScopedMapping&) = delete;
  ScopedMapping& operator=(const ScopedMapping&) = delete;

  bool is_valid() const { return address_ != nullptr; }
  void* address() const { return address_; }
  size_t size() const { return size_; }
  // Gives up ownership: the memory stays mapped for the life of the process.
  void* release();

 private:
  void* address_ = nullptr;
  size_t size_ = 0;
};

// The object directory + "/<kind>-" + the first 32 hex digits of
// SHA-256(key). The key may hold any bytes (blanks, backslashes); the file
// name never does. Empty (errno set) when the user has no object directory.
std::string SharedMemoryName(std::string_view kind, std::string_view key);

// The object behind NamedMutex::Create(name).
std::string NamedMutexObjectName(std::string_view name);
// The object behind SharedCell::Open for the executable file with this
// device and inode number.
std::string SharedCellObjectName(uint64_t device, uint64_t inode, std::string_view name);

// Opens the named object, creating it (mode 0600) when missing, and makes it
// at least `size` bytes long; bytes added read as zero. Fails (invalid fd,
// errno set; EACCES for a foreign or shared object) unless the object is
// owned by the user the installation is for and closed to everyone else.
ScopedFd OpenPrivateSharedMemory(const std::string& name, size_t size);

// Maps `size` bytes of `fd` readable and writable, shared with every other
// mapping of the object. Invalid (errno set) on failure.
ScopedMapping MapShared(int fd, size_t size);

}  // namespace platform::posix
