// The shared cell as a per-user shared memory object named after the
// executable's identity (device and inode of the file, so every path to the
// same file, links included, gives the same cell) and the cell's name. The
// object is created zero-filled, so the cell reads 0 until a store.
#include "platform/shared_cell.h"

#include <errno.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

constexpr size_t kCellObjectSize = 4096;

class PosixSharedCell : public SharedCell {
 public:
  explicit PosixSharedCell(posix::ScopedMapping mapping) : mapping_(std::move(mapping)) {}

  uint32_t Load() const override { return std::atomic_ref<uint32_t>(*value()).load(std::memory_order_acquire); }
  void Store(uint32_t value_to_store) override {
    std::atomic_ref<uint32_t>(*value()).store(value_to_store, std::memory_order_release);
  }

 private:
  uint32_t* value() const { return static_cast<uint32_t*>(mapping_.address()); }

  posix::ScopedMapping mapping_;
};

}  // namespace

std::unique_ptr<SharedCell> SharedCell::Open(const base::FilePath& executable, std::string_view name) {
  struct stat st;
  if (executable.empty() || stat(executable.c_str(), &st) != 0) return nullptr;
  std::string object_name =
      posix::SharedCellObjectName(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), name);
  posix::ScopedFd fd = posix::OpenPrivateSharedMemory(object_name, kCellObjectSize);
  if (!fd.is_valid()) return nullptr;
  posix::ScopedMapping mapping = posix::MapShared(fd.get(), kCellObjectSize);
  if (!mapping.is_valid()) return nullptr;
  return std::make_unique<PosixSharedCell>(std::move(mapping));
}

}  // namespace platform
