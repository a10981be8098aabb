// On Linux the decoder is libmspack, driven through its I/O hooks:
// the cabinet is read from the caller's bytes and every file is written to
// memory; nothing touches the disk. Stored, MSZIP, Quantum and LZX folders
// are understood.

#include "platform/cabinet.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

struct CabinetExtractor;

// One handle the decoder opened: a read cursor over the cabinet bytes, or
// the output of the file being extracted.
struct CabinetStream {
  CabinetExtractor* extractor = nullptr;
  bool output = false;
  size_t position = 0;
};

// The decoder's view of the system: its callbacks reach the extraction
// through the handles, and `open` through the enclosing object.
struct MemorySystem {
  mspack_system hooks;  // first member: the decoder hands back &hooks
  CabinetExtractor* extractor;
};

struct CabinetExtractor {
  std::string_view data;
  std::string current;      // the file being decompressed
  size_t output_limit = 0;  // bytes `current` may still take
  std::vector<std::unique_ptr<CabinetStream>> streams;
};

CabinetStream* AsStream(mspack_file* file) { return reinterpret_cast<CabinetStream*>(file); }

mspack_file* Open(mspack_system* self, const char* /*filename*/, int mode) {
  CabinetExtractor* extractor = reinterpret_cast<MemorySystem*>(self)->extractor;
  auto stream = std::make_unique<CabinetStream>();
  stream->extractor = extractor;
  if (mode == MSPACK_SYS_OPEN_WRITE) {
    stream->output = true;
  } else if (mode != MSPACK_SYS_OPEN_READ) {
    return nullptr;  // the cabinet is never updated or appended to
  }
  extractor->streams.push_back(std::move(stream));
  return reinterpret_cast<mspack_file*>(extractor->streams.back().get());
}

void Close(mspack_file* file) {
  CabinetStream* stream = AsStream(file);
  if (!stream) return;
  auto& streams = stream->extractor->streams;
  for (auto it = streams.begin(); it != streams.end(); ++it) {
    if (it->get() == stream) {
      streams.erase(it);
      return;
    }
  }
}

int Read(mspack_file* file, void* buffer, int bytes) {
  CabinetStream* stream = AsStream(file);
  if (!stream || stream->output || bytes < 0) return -1;
  const std::string_view data = stream->extractor->data;
  const size_t count = std::min(static_cast<size_t>(bytes), data.size() - stream->position);
  if (count) std::memcpy(buffer, data.data() + stream->position, count);
  stream->position += count;
  return static_cast<int>(count);
}

int Write(mspack_file* file, void* buffer, int bytes) {
  CabinetStream* stream = AsStream(file);
  if (!stream || !stream->output || bytes < 0) return -1;
  CabinetExtractor* extractor = stream->extractor;
  const size_t count = static_cast<size_t>(bytes);
  if (count > extractor->output_limit) return -1;
  extractor->output_limit -= count;
  extractor->current.append(static_cast<const char*>(buffer), count);
  return bytes;
}

int Seek(mspack_file* file, off_t offset, int mode) {
  CabinetStream* stream = AsStream(file);
  if (!stream || stream->output) return -1;
  const auto size = static_cast<long long>(stream->extractor->data.size());
  long long target;
  switch (mode) {
    case MSPACK_SYS_SEEK_START:
      target = offset;
      break;
    case MSPACK_SYS_SEEK_CUR:
      target = static_cast<long long>(stream->position) + offset;
      break;
    case MSPACK_SYS_SEEK_END:
      target = size + offset;
      break;
    default:
      return -1;
  }
  if (target < 0 || target > size) return -1;
  stream->position = static_cast<size_t>(target);
  return 0;
}

off_t Tell(mspack_file* file) {
  CabinetStream* stream = AsStream(file);
  return stream ? static_cast<off_t>(stream->position) : -1;
}

void Message(mspack_file* /*file*/, const char* /*format*/, ...) {}

// Zeroed: a damaged stream can make the decoder copy from parts of its
// window that nothing has written yet, and those bytes end up in the
// extracted file. They must not be leftovers of the heap.
void* Alloc(mspack_system* /*self*/, size_t bytes) { return std::calloc(1, bytes); }
void Free(void* block) { std::free(block); }
void Copy(void* source, void* destination, size_t bytes) { std::memmove(destination, source, bytes); }

struct DecompressorDeleter {
  void operator()(mscab_decompressor* decompressor) const { mspack_destroy_cab_decompressor(decompressor); }
};

// Closes the cabinet before its decompressor goes.
class OpenCabinet {
 public:
  OpenCabinet(mscab_decompressor* decompressor, mscabd_cabinet* cabinet)
      : decompressor_(decompressor), cabinet_(cabinet) {}
  ~OpenCabinet() {
    if (cabinet_) decompressor_->close(decompressor_, cabinet_);
  }
  OpenCabinet(const OpenCabinet&) = delete;
  OpenCabinet& operator=(const OpenCabinet&) = delete;
  mscabd_cabinet* get() const { return cabinet_; }

 private:
  mscab_decompressor* decompressor_;
  mscabd_cabinet* cabinet_;
};

}  // namespace

bool ExtractCabinetFile(std::string_view cabinet, std::string_view wanted_name, CabinetFiles* files) {
  files->clear();
  CabinetExtractor extractor;
  extractor.data = cabinet;
  MemorySystem system{};
  system.hooks.open = &Open;
  system.hooks.close = &Close;
  system.hooks.read = &Read;
  system.hooks.write = &Write;
  system.hooks.seek = &Seek;
  system.hooks.tell = &Tell;
  system.hooks.message = &Message;
  system.hooks.alloc = &Alloc;
  system.hooks.free = &Free;
  system.hooks.copy = &Copy;
  system.hooks.null_ptr = nullptr;
  system.extractor = &extractor;

  std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(mspack_create_cab_decompressor(&system.hooks));
  if (!decompressor) return false;
  // Any name will do: every open lands on the same bytes.
  char name[] = "cabinet";
  OpenCabinet opened(decompressor.get(), decompressor->open(decompressor.get(), name));
  const mscabd_cabinet* cab = opened.get();
  if (!cab) return false;
  if (cab->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB)) return false;

  // The decoder decompresses a folder from its start up to each file, and
  // starts over when a file lies before the previous one.
  size_t budget = kMaxCabinetDecompressedBytes;
  const mscabd_folder* folder = nullptr;
  size_t folder_position = 0;
  for (mscabd_file* file = cab->files; file; file = file->next) {
    if (!wanted_name.empty() && wanted_name != file->filename) continue;
    const size_t start = file->offset;
    const size_t length = file->length;
    if (file->folder != folder || start < folder_position) folder_position = 0;
    const size_t skipped = start - folder_position;
    if (skipped > budget || length > budget - skipped) return false;
    budget -= skipped;
    extractor.current.clear();
    extractor.current.reserve(length);
    extractor.output_limit = length;
    const int error = decompressor->extract(decompressor.get(), file, name);
    budget -= length - extractor.output_limit;
    if (error != MSPACK_ERR_OK || extractor.current.size() != length) {
      // The decoder starts the folder afresh after a failure.
      return false;
    }
    folder = file->folder;
    folder_position = start + length;
    (*files)[file->filename] = std::move(extractor.current);
  }
  return true;
}

}  // namespace platform
