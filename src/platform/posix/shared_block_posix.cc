#include "platform/shared_block.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

class PosixSharedBlock : public SharedBlock {
 public:
  PosixSharedBlock(posix::ScopedFd fd, posix::ScopedMapping mapping)
      : fd_(std::move(fd)), mapping_(std::move(mapping)) {}
  void* data() const override { return mapping_.address(); }
  size_t size() const override { return mapping_.size(); }

 private:
  posix::ScopedFd fd_;
  posix::ScopedMapping mapping_;
};

std::unique_ptr<SharedBlock> OpenBlock(std::string_view name, size_t size, bool create) {
  const std::string object = posix::SharedMemoryName("block", name);
  if (object.empty() || size == 0) {
    if (size == 0) errno = EINVAL;
    return nullptr;
  }
  posix::ScopedFd fd = posix::OpenObjectFile(base::FilePath(object), posix::ObjectOwner(), create ? size : 0, create);
  if (!fd.is_valid()) return nullptr;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return nullptr;
  if (static_cast<uint64_t>(st.st_size) < size) {
    errno = EINVAL;  // not the block this program makes
    return nullptr;
  }
  posix::ScopedMapping mapping = posix::MapShared(fd.get(), size);
  if (!mapping.is_valid()) return nullptr;
  if (create) std::memset(mapping.address(), 0, size);
  return std::make_unique<PosixSharedBlock>(std::move(fd), std::move(mapping));
}

}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::Create(std::string_view name, size_t size) {
  return OpenBlock(name, size, /*create=*/true);
}

void SharedBlock::Remove(std::string_view name) {
  const std::string object = posix::SharedMemoryName("block", name);
  if (object.empty()) return;
  if (posix::OpenObjectFile(base::FilePath(object), posix::ObjectOwner(), 0, /*create=*/false).is_valid()) {
    unlink(object.c_str());
  }
}

std::unique_ptr<SharedBlock> SharedBlock::Open(std::string_view name, size_t size) {
  return OpenBlock(name, size, /*create=*/false);
}

}  // namespace platform
