#include "support/http_body.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace upload_file_minicrashpad {

int64_t StringHTTPBodyStream::GetBytesBuffer(uint8_t* buffer, size_t max_len) {
  const size_t n = std::min(max_len, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

FileReaderHTTPBodyStream::~FileReaderHTTPBodyStream() {
  if (file_) std::fclose(file_);
}

int64_t FileReaderHTTPBodyStream::GetBytesBuffer(uint8_t* buffer, size_t max_len) {
  if (!file_ || failed_) return -1;
  const size_t n = std::fread(buffer, 1, max_len, file_);
  if (n == 0 && std::ferror(file_)) {
    failed_ = true;
    return -1;
  }
  return static_cast<int64_t>(n);
}

int64_t CompositeHTTPBodyStream::GetBytesBuffer(uint8_t* buffer, size_t max_len) {
  size_t filled = 0;
  while (filled < max_len && current_ < parts_.size()) {
    const int64_t n = parts_[current_]->GetBytesBuffer(buffer + filled, max_len - filled);
    if (n < 0) return -1;
    if (n == 0) {
      ++current_;
      continue;
    }
    filled += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(filled);
}

int64_t GzipHTTPBodyStream::GetBytesBuffer(uint8_t* buffer, size_t max_len) {
  if (failed_) return -1;
  size_t filled = 0;
  while (filled < max_len && !deflater_.finished()) {
    if (input_start_ == input_end_ && !source_done_) {
      const int64_t n = source_->GetBytesBuffer(input_, sizeof(input_));
      if (n < 0) {
        failed_ = true;
        return -1;
      }
      input_start_ = 0;
      input_end_ = static_cast<size_t>(n);
      source_done_ = n == 0;
    }
    size_t consumed = 0;
    const int64_t produced = deflater_.Deflate(input_ + input_start_, input_end_ - input_start_, &consumed,
                                               buffer + filled, max_len - filled, source_done_);
    if (produced < 0) {
      std::cerr << deflater_.error() << std::endl;
      failed_ = true;
      return -1;
    }
    input_start_ += consumed;
    filled += static_cast<size_t>(produced);
  }
  return static_cast<int64_t>(filled);
}

}  // namespace upload_file_minicrashpad
