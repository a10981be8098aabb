// Streaming deflate with a gzip wrapper, the compression of the crash
// report body.
//
// On this platform: zlib, deflateInit2(Z_DEFAULT_COMPRESSION, Z_DEFLATED,
// window bits 31 (gzip wrapper, 32 KiB window), memory level 8,
// Z_DEFAULT_STRATEGY), deflate and deflateEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class GzipDeflater {
 public:
  GzipDeflater();
  ~GzipDeflater();
  GzipDeflater(const GzipDeflater&) = delete;
  GzipDeflater& operator=(const GzipDeflater&) = delete;

  // Compresses from `input` into `output`: *consumed tells how many input
  // bytes were taken, the result how many output bytes were produced, -1 on
  // a zlib error (error() then reads "deflateInit2: ", "deflate: " or
  // "deflateEnd: " + zlib's message + " (" + code + ")"). With `finish`
  // set the input is the last: the stream is completed and its trailer
  // written as output room allows; finished() tells when it all is out.
  int64_t Deflate(const void* input, size_t input_size, size_t* consumed, void* output, size_t output_size,
                  bool finish);
  bool finished() const { return finished_; }
  const std::string& error() const { return error_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool finished_ = false;
  std::string error_;
};

// Decompresses one whole gzip stream (the receiving side: tests and the
// local CDN). False when the input is not a complete, valid gzip stream or
// would decompress to more than `max_size` bytes.
bool GunzipString(std::string_view input, uint64_t max_size, std::string* output);

}  // namespace platform
