#include <zlib.h>

#include "platform/gzip.h"

namespace platform {

struct GzipDeflater::Stream {
  z_stream z{};
  bool initialized = false;
};

namespace {

std::string ZlibError(const char* call, const z_stream& z, int code) {
  return std::string(call) + ": " + (z.msg ? z.msg : zError(code)) + " (" + std::to_string(code) + ")";
}

}  // namespace

GzipDeflater::GzipDeflater() : stream_(std::make_unique<Stream>()) {}

GzipDeflater::~GzipDeflater() {
  if (stream_->initialized) deflateEnd(&stream_->z);
}

int64_t GzipDeflater::Deflate(const void* input, size_t input_size, size_t* consumed, void* output, size_t output_size,
                              bool finish) {
  *consumed = 0;
  if (!error_.empty()) return -1;
  z_stream& z = stream_->z;
  if (!stream_->initialized) {
    int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      error_ = ZlibError("deflateInit2", z, rc);
      return -1;
    }
    stream_->initialized = true;
  }
  if (finished_) return 0;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  z.avail_in = static_cast<uInt>(input_size);
  z.next_out = static_cast<Bytef*>(output);
  z.avail_out = static_cast<uInt>(output_size);
  int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
  *consumed = input_size - z.avail_in;
  const int64_t produced = static_cast<int64_t>(output_size - z.avail_out);
  if (rc == Z_STREAM_END) {
    finished_ = true;
    stream_->initialized = false;
    int end = deflateEnd(&z);
    if (end != Z_OK) {
      error_ = ZlibError("deflateEnd", z, end);
      return -1;
    }
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    error_ = ZlibError("deflate", z, rc);
    return -1;
  }
  return produced;
}

bool GunzipString(std::string_view input, uint64_t max_size, std::string* output) {
  output->clear();
  if (input.size() > UINT32_MAX) return false;  // one zlib call takes at most 4 GiB
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  char piece[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof(piece);
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof(piece) - z.avail_out;
    if (output->size() + produced > max_size)
      rc = Z_MEM_ERROR;
    else
      output->append(piece, produced);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || z.avail_in != 0) {
    output->clear();
    return false;
  }
  return true;
}

}  // namespace platform
