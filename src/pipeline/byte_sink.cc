#include "pipeline/byte_sink.h"

#include <utility>

#include "platform/file.h"

namespace installer {

bool FileSink::Write(const char* data, size_t length) {
  // After a failed reset the file may still hold old bytes past the
  // position: nothing more may be added to it.
  if (broken_ || !file_->Write(data, length)) return false;
  count_ += length;
  return true;
}

void FileSink::Reset() {
  broken_ = !file_->Truncate();
  count_ = 0;
}

bool StringSink::Write(const char* data, size_t length) {
  bytes_.append(data, length);
  count_ += length;
  return true;
}

void StringSink::Reset() {
  bytes_.clear();
  count_ = 0;
}

std::string StringSink::TakeBytes() {
  count_ = 0;
  return std::exchange(bytes_, std::string());
}

}  // namespace installer
