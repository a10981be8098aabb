#include "pipeline/byte_sink.h"

#include <utility>

#include "platform/file.h"
#include "platform/process.h"

namespace installer {

bool FileSink::Write(const char* data, size_t length) {
  // After a failed cut the file may hold bytes past `count`: nothing more
  // may be added to it.
  if (broken_) return false;
  if (file_->Write(data, length)) {
    count_ += length;
    return true;
  }
  // Part of the buffer may have been written before the failure; those
  // bytes are not counted and must not stay in front of the next write.
  // The write's error is the one reported.
  const int error = platform::GetLastSystemError();
  broken_ = !file_->Truncate(count_);
  platform::SetLastSystemError(error);
  return false;
}

void FileSink::Reset() {
  broken_ = !file_->Truncate();
  count_ = 0;
  validator_.clear();
}

bool StringSink::Write(const char* data, size_t length) {
  bytes_.append(data, length);
  count_ += length;
  return true;
}

void StringSink::Reset() {
  bytes_.clear();
  count_ = 0;
  validator_.clear();
}

std::string StringSink::TakeBytes() {
  count_ = 0;
  return std::exchange(bytes_, std::string());
}

}  // namespace installer
