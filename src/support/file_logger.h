// The file logger: UTF-8 lines appended to one file shared by every installer
// process, serialised by a named mutex derived from the path, rotated to
// "<name>_old<ext>" before a record would bring the file to max_size.
//
// A record line reads
//   "YYYY-MM-DD hh:mm:ss.mmm PID:TID LEVEL: text (function:line)\n"
// with the time in UTC. Each record opens the mutex and the file, writes its
// lines with one append and closes both again, so a record never interleaves
// with another writer's and no descriptor outlives a rotation.
//
// The logger never fails its caller. Problems it meets are written into the
// log as "LOGGING:" lines (lock timeout, once per logger; an abandoned mutex,
// each time; a failed rotation, once, after which rotation stops) or, when
// the file cannot be reached at all, absorbed: the record is lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/file_util.h"
#include "platform/log_file.h"
#include "support/logging.h"

namespace corupdater {

class FileLogger : public Logger {
 public:
  FileLogger(base::FilePath path, uint32_t max_size);
  // Writes every record into `handed_over` (the log `path` opened by the
  // process that owns it, e.g. the master for its elevated copy) under the
  // same lock, and never rotates, creates or moves a file itself.
  FileLogger(base::FilePath path, uint32_t max_size, platform::AppendFile handed_over);
  void Emit(const LogRecord& record) override;
  ~FileLogger() override;

  const base::FilePath& path() const { return path_; }
  uint32_t max_size() const { return max_size_; }

  // How long Emit waits for the mutex of another writer before writing
  // unserialised. Tests shorten it.
  static constexpr uint32_t kLockTimeoutMs = 1000;
  void set_lock_timeout_ms_for_testing(uint32_t ms) { lock_timeout_ms_ = ms; }

  // "corupdater log " + MD5 of the UTF-8 path in lower-case hex.
  static std::string MutexNameForPath(const base::FilePath& path);
  // "YYYY-MM-DD hh:mm:ss.mmm PID:TID " for a record; empty when it would not
  // fit the 200-byte limit of a prefix.
  static std::string TimestampPrefix(const LogRecord& record);

 private:
  // Rotation check: may replace `file` by a fresh one and may add a
  // "Failed to rotate" line to `out`. `file` is invalid afterwards when the
  // log could not be reopened.
  void RotateIfNeeded(platform::AppendFile& file, const std::string& prefix,
                      const LogRecord& record, std::string& out);

  base::FilePath path_;
  uint32_t max_size_;
  uint32_t lock_timeout_ms_ = kLockTimeoutMs;
  // Written only inside Emit, which may run on several threads at once when
  // the mutex could not be taken; atomics keep those writes well defined.
  std::atomic<bool> rotation_failed_{false};
  std::atomic<bool> lock_failure_reported_{false};
  platform::AppendFile handed_over_;
};

// "lite_installer" + mode suffix + ".log" in the user's temporary directory;
// the bare name when there is no temporary directory.
base::FilePath GetLogFilePath();
constexpr uint32_t kLogMaxSize = 1048576;

}  // namespace corupdater
