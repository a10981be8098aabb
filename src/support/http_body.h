// Request bodies read as one stream, piece by piece: a string, a file, a
// sequence of streams, and the gzip-compressed form of another stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/gzip.h"

namespace upload_file_minicrashpad {

class HTTPBodyStream {
 public:
  virtual ~HTTPBodyStream() = default;
  // Fills at most `max_len` bytes: the count, 0 at the end of the stream,
  // -1 on an error (later reads fail too).
  virtual int64_t GetBytesBuffer(uint8_t* buffer, size_t max_len) = 0;
};

class StringHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit StringHTTPBodyStream(std::string data) : data_(std::move(data)) {}
  int64_t GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  std::string data_;
  size_t position_ = 0;
};

// An open file read from its current position; owns the file.
class FileReaderHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit FileReaderHTTPBodyStream(std::FILE* file) : file_(file) {}
  ~FileReaderHTTPBodyStream() override;
  int64_t GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  std::FILE* file_;
  bool failed_ = false;
};

class CompositeHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit CompositeHTTPBodyStream(std::vector<std::unique_ptr<HTTPBodyStream>> parts) : parts_(std::move(parts)) {}
  int64_t GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  std::vector<std::unique_ptr<HTTPBodyStream>> parts_;
  size_t current_ = 0;
};

// The gzip form of `source`, pulled from it in pieces of 4,096 bytes.
// Every read fills the buffer as far as the compressed data allows. A zlib
// error ends the stream with an error, reported to the diagnostics
// (standard error) as zlib's call, message and code.
class GzipHTTPBodyStream : public HTTPBodyStream {
 public:
  explicit GzipHTTPBodyStream(std::unique_ptr<HTTPBodyStream> source) : source_(std::move(source)) {}
  int64_t GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  std::unique_ptr<HTTPBodyStream> source_;
  platform::GzipDeflater deflater_;
  uint8_t input_[4096];
  size_t input_start_ = 0;
  size_t input_end_ = 0;
  bool source_done_ = false;
  bool failed_ = false;
};

}  // namespace upload_file_minicrashpad
