#include "base/file_util.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "base/strings.h"

namespace base {
namespace fs = std::filesystem;

namespace {

// Makes errno describe a failed std::filesystem call; on this platform the
// error codes of the generic and system categories are errno values.
void SetErrno(const std::error_code& ec) {
  if (ec && (ec.category() == std::generic_category() || ec.category() == std::system_category())) {
    errno = ec.value();
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// True when nothing (not even a dangling symbolic link) is at `path`.
bool IsAbsent(const FilePath& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return status.type() == fs::file_type::not_found;
}

// 16 hex digits naming one writer's temporary file. The name only has to
// differ between concurrent writers (the exclusive create in
// WriteFileAtomically catches the unlikely collision), so the standard
// library's non-deterministic source, mixed with a per-process counter,
// is enough; no cryptographic strength is needed.
std::string RandomHexName() {
  static std::atomic<uint64_t> counter{0};
  uint64_t value = counter.fetch_add(1, std::memory_order_relaxed) ^
                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    value ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the counter and the clock still tell writers apart.
  }
  unsigned char bytes[8];
  for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return LowerHex(bytes, sizeof(bytes));
}

}  // namespace

FilePath PathFromUTF16(std::u16string_view path) { return FilePath(UTF16ToUTF8(path)); }

std::u16string PathToUTF16(const FilePath& path) { return UTF8ToUTF16(path.native()); }

std::string PathToUTF8(const FilePath& path) { return path.native(); }

bool PathExists(const FilePath& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (!exists) {
    if (ec) SetErrno(ec); else errno = ENOENT;
  }
  return exists;
}

bool DirectoryExists(const FilePath& path) {
  std::error_code ec;
  const bool is_directory = fs::is_directory(path, ec);
  if (!is_directory) {
    if (ec) SetErrno(ec); else errno = PathExists(path) ? ENOTDIR : ENOENT;
  }
  return is_directory;
}

bool CreateDirectories(const FilePath& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    SetErrno(ec);
    return false;
  }
  return DirectoryExists(path);
}

bool ReadFileToString(const FilePath& path, std::string* contents, uint64_t max_size) {
  if (contents) contents->clear();
  ScopedFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;

  std::string data;
  char buffer[64 * 1024];
  uint64_t total = 0;
  while (true) {
    const size_t n = std::fread(buffer, 1, sizeof(buffer), file.get());
    total += n;
    if (total > max_size) {
      errno = EFBIG;
      return false;
    }
    if (contents) data.append(buffer, n);
    if (n < sizeof(buffer)) break;
  }
  // fread stops short on end of file or on an error (a directory, an I/O
  // failure); only the first is a complete read.
  if (std::ferror(file.get())) return false;
  if (contents) *contents = std::move(data);
  return true;
}

bool WriteFileAtomically(const FilePath& path, std::string_view contents) {
  if (path.empty() || !path.has_filename()) {
    errno = EISDIR;
    return false;
  }
  FilePath temp = path;
  temp += "." + RandomHexName() + ".tmp";

  // "x": exclusive creation, so a file or link already at the name is never
  // followed or clobbered.
  std::FILE* raw = std::fopen(temp.c_str(), "wbx");
  if (!raw) return false;
  ScopedFile file(raw);

  bool ok = contents.empty() ||
            std::fwrite(contents.data(), 1, contents.size(), file.get()) == contents.size();
  ok = ok && std::fflush(file.get()) == 0;
  int saved_errno = errno;
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }

  std::error_code ec;
  if (ok) {
    // Keep the permissions of the file being replaced.
    const fs::file_status old_status = fs::status(path, ec);
    if (!ec && fs::is_regular_file(old_status)) {
      fs::permissions(temp, old_status.permissions(), ec);
    }
    ec.clear();
    fs::rename(temp, path, ec);
    if (ec) {
      ok = false;
      saved_errno = ec.value();
    }
  }
  if (!ok) {
    fs::remove(temp, ec);
    errno = saved_errno;
  }
  return ok;
}

bool DeleteFile(const FilePath& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (IsAbsent(path)) return true;
  if (ec) SetErrno(ec);
  return false;
}

bool DeletePathRecursively(const FilePath& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (IsAbsent(path)) return true;
  if (ec) SetErrno(ec);
  return false;
}

std::optional<uint64_t> GetFileSize(const FilePath& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    SetErrno(ec);
    return std::nullopt;
  }
  return static_cast<uint64_t>(size);
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    SetErrno(ec);
    return false;
  }
  return true;
}

FilePath InsertBeforeExtension(const FilePath& path, std::string_view suffix) {
  const FilePath name = path.filename();
  if (name.empty() || name == "." || name == "..") return FilePath();
  std::string new_name = name.stem().native();
  new_name.append(suffix);
  new_name.append(name.extension().native());
  FilePath result = path;
  result.replace_filename(new_name);
  return result;
}

}  // namespace base
