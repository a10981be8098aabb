// Write targets of a download: a file or memory. A sink counts the bytes it
// has taken; Reset empties it so a download can start over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
class File;
}

namespace installer {

class ByteSink {
 public:
  // 0 Write, 1 Reset, 2 destructor.
  virtual bool Write(const char* data, size_t length) = 0;
  virtual void Reset() = 0;
  virtual ~ByteSink() = default;

  uint64_t count() const { return count_; }

 protected:
  uint64_t count_ = 0;
};

// Writes into an open file (not owned). A write counts only when all of its
// bytes were written; Reset truncates the file to nothing. When the file
// cannot be truncated every later write fails, so stale bytes never end up
// inside a download.
class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::File* file) : file_(file) {}
  bool Write(const char* data, size_t length) override;
  void Reset() override;

 private:
  platform::File* file_;
  bool broken_ = false;
};

// Collects the bytes in memory.
class StringSink : public ByteSink {
 public:
  bool Write(const char* data, size_t length) override;
  void Reset() override;
  const std::string& bytes() const { return bytes_; }
  std::string TakeBytes();

 private:
  std::string bytes_;
};

}  // namespace installer
