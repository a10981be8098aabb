#include "platform/posix/shared_memory.h"

#include <optional>

#include "platform/dev_override.h"
#include "platform/posix/object_directory_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform::posix {

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

ScopedFd::~ScopedFd() { reset(); }

void ScopedFd::reset(int fd) {
  if (fd_ >= 0) {
    int saved = errno;
    close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

ScopedMapping::ScopedMapping(ScopedMapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ScopedMapping& ScopedMapping::operator=(ScopedMapping&& other) noexcept {
  if (this != &other) {
    ScopedMapping old(std::move(*this));
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ScopedMapping::~ScopedMapping() {
  if (address_) munmap(address_, size_);
}

void* ScopedMapping::release() {
  size_ = 0;
  return std::exchange(address_, nullptr);
}

std::string SharedMemoryName(std::string_view kind, std::string_view object_key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  const base::FilePath& directory = ObjectDirectory();
  if (directory.empty()) return std::string();  // errno tells why
  std::string name = directory.string() + "/" + std::string(kind) + "-";
  // The session stands for the system's per-logon object namespace: runs in
  // different development sessions never see each other's objects.
  std::string key(object_key);
  if (std::optional<std::string> session = GetDevOverride("SESSION"); session && !session->empty()) {
    key = *session + '\0' + key;
  }
  if (EVP_Digest(key.data(), key.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    // Without a digest no name can stand for the key; an empty name makes
    // every open fail rather than share one object between keys.
    return std::string();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < 16 && i < digest_size; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xF]);
  }
  return name;
}

std::string NamedMutexObjectName(std::string_view name) { return SharedMemoryName("mutex", name); }

std::string SharedCellObjectName(uint64_t device, uint64_t inode, std::string_view name) {
  std::string key = std::to_string(device) + ":" + std::to_string(inode) + ":";
  key.append(name);
  return SharedMemoryName("cell", key);
}

ScopedFd OpenPrivateSharedMemory(const std::string& name, size_t size) {
  if (name.empty()) {
    if (errno == 0) errno = EINVAL;
    return ScopedFd();
  }
  return OpenObjectFile(base::FilePath(name), ObjectOwner(), size);
}

ScopedMapping MapShared(int fd, size_t size) {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return ScopedMapping();
  return ScopedMapping(address, size);
}

}  // namespace platform::posix
