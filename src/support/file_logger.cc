#include "support/file_logger.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "base/time.h"
#include "platform/digest.h"
#include "platform/log_file.h"
#include "platform/named_mutex.h"
#include "platform/temp_dir.h"

namespace corupdater {
namespace {

// A prefix or location suffix that needs this many bytes or more drops the
// record (a function name of about 190 characters is too long).
constexpr int kFormatBufferSize = 200;

constexpr char kMutexNamePrefix[] = "corupdater log ";
constexpr char kOldLogSuffix[] = "_old";
// Suffix of the active install mode; the primary mode, the only one this
// installer uses, has none.
constexpr char kModeSuffix[] = "";

// " (function:line)"; empty when it does not fit the buffer.
std::string LocationSuffix(const LogRecord& record) {
  char buffer[kFormatBufferSize];
  int n = std::snprintf(buffer, sizeof buffer, " (%s:%d)", record.function ? record.function : "",
                        record.line);
  if (n < 0 || n >= kFormatBufferSize) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// The runtime's own diagnostic channel (standard error), for problems that
// must not go into the log file itself.
void RuntimeDiagnostic(const char* text) { std::fprintf(stderr, "[ERROR:file_logger.cc] %s\n", text); }

}  // namespace

FileLogger::FileLogger(base::FilePath path, uint32_t max_size) : path_(std::move(path)), max_size_(max_size) {}

FileLogger::FileLogger(base::FilePath path, uint32_t max_size, platform::AppendFile handed_over)
    : FileLogger(std::move(path), max_size) {
  handed_over_ = std::move(handed_over);
}

FileLogger::~FileLogger() = default;

std::string FileLogger::MutexNameForPath(const base::FilePath& path) {
  return kMutexNamePrefix + platform::MD5HexDigest(base::PathToUTF8(path));
}

std::string FileLogger::TimestampPrefix(const LogRecord& record) {
  const base::Time::Exploded t = record.time.UTCExplode();
  char buffer[kFormatBufferSize];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d %02u:%02u ", t.year, t.month,
                        t.day_of_month, t.hour, t.minute, t.second, t.millisecond,
                        static_cast<unsigned>(record.process_id), static_cast<unsigned>(record.thread_id));
  if (n < 0 || n >= kFormatBufferSize) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

void FileLogger::RotateIfNeeded(platform::AppendFile& file, const std::string& prefix, const LogRecord& record,
                                std::string& out) {
  if (rotation_failed_.load(std::memory_order_relaxed)) return;

  std::optional<uint64_t> length = file.Length();
  if (!length) {
    RuntimeDiagnostic("Unable to get file length.");
    return;
  }
  // Only the prefix and the text count; the level, separators, location and
  // line feed are left out of the estimate.
  const uint64_t projected = *length + static_cast<uint64_t>(prefix.size()) + static_cast<uint64_t>(record.text.size());
  if (projected < static_cast<uint64_t>(max_size_)) return;

  file.Close();
  const platform::FileError move_error = platform::ReplaceFile(path_, base::InsertBeforeExtension(path_, kOldLogSuffix));
  file = platform::AppendFile::Open(path_);
  if (file.IsValid() && move_error != platform::kFileOk) {
    rotation_failed_.store(true, std::memory_order_relaxed);
    out.append(prefix);
    out.append("LOGGING: Failed to rotate log file ");
    out.append(base::PathToUTF8(path_));
    out.append(": ");
    out.append(std::to_string(static_cast<int>(move_error)));
    out.append("\n");
  }
}

void FileLogger::Emit(const LogRecord& record) {
  const std::string prefix = TimestampPrefix(record);
  if (prefix.empty()) return;
  const std::string location = LocationSuffix(record);
  if (location.empty()) return;

  // The mutex is opened for this record only; a failure to create it means
  // the record is written unserialised, like a timeout.
  std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Create(MutexNameForPath(path_));
  const platform::LockResult lock = mutex ? mutex->Lock(lock_timeout_ms_) : platform::LockResult::kNotLocked;

  // Everything below runs with the mutex held (unless the lock failed): the
  // length check, the rotation and the write see no other writer, and the
  // file is opened only now, so no descriptor can point at a log that
  // another process has just moved to the old-log name.
  const base::FilePath directory = path_.parent_path();
  const bool handed_over = handed_over_.IsValid();
  if (handed_over || directory.empty() || base::CreateDirectories(directory)) {
    // A handed-over log is written as it is: its owner rotates it, this
    // process never creates or moves a file at the path.
    platform::AppendFile opened = handed_over ? platform::AppendFile() : platform::AppendFile::Open(path_);
    platform::AppendFile& file = handed_over ? handed_over_ : opened;
    std::string out;
    if (file.IsValid() && !handed_over) RotateIfNeeded(file, prefix, record, out);
    if (file.IsValid()) {
      if (lock == platform::LockResult::kNotLocked &&
          !lock_failure_reported_.exchange(true, std::memory_order_relaxed)) {
        out.append(prefix);
        out.append("LOGGING: Failed to lock log file ");
        out.append(base::PathToUTF8(path_));
        out.append("\n");
      }
      if (lock == platform::LockResult::kAbandonedRecovered) {
        out.append(prefix);
        out.append("LOGGING: Abandoned log mutex recovered for file ");
        out.append(base::PathToUTF8(path_));
        out.append("\n");
      }
      out.append(prefix);
      out.append(SeverityName(record.severity));
      out.append(": ");
      out.append(record.text);
      out.append(location);
      out.append("\n");
      file.Write(out);
      opened.Close();
    }
  }

  if (lock != platform::LockResult::kNotLocked) mutex->Unlock();
}

base::FilePath GetLogFilePath() {
  const std::string name = std::string("lite_installer") + kModeSuffix + ".log";
  const std::string temp = platform::GetTempPathString();
  if (temp.empty()) return base::FilePath(name);
  return base::FilePath(temp + name);
}

}  // namespace corupdater
