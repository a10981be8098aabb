// Write targets of a download: a file or memory. A sink counts the bytes it
// has taken; Reset empties it so a download can start over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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

  // What identifies the version of the resource the bytes came from (the
  // strong ETag of the answer that started them, else its Last-Modified);
  // empty when unknown. A resumed request asks for the rest of that version
  // only. The downloader sets it whenever it starts an empty sink.
  const std::string& validator() const { return validator_; }
  void set_validator(std::string validator) { validator_ = std::move(validator); }

 protected:
  uint64_t count_ = 0;
  std::string validator_;
};

// Writes into an open file (not owned). A write counts only when all of its
// bytes were written; a write that fails part-way (a full disk) cuts the
// file back to the bytes counted, so the file always holds exactly `count`
// bytes and a resumed download continues right after them. Reset truncates
// the file to nothing. When the file cannot be cut back every later write
// fails, so stale bytes never end up inside a download.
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
