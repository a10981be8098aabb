// The file logger: UTF-8 lines appended to one file shared by every installer
// process, serialised by a named mutex derived from the path, rotated to
// "<name>_old<ext>" before a record would bring the file to max_size.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_util.h"
#include "support/logging.h"

namespace corupdater {

class FileLogger : public Logger {
 public:
  FileLogger(base::FilePath path, uint32_t max_size);
  void Emit(const LogRecord& record) override;
  ~FileLogger() override;

  const base::FilePath& path() const { return path_; }
  // "corupdater log " + MD5 of the UTF-8 path in lower-case hex.
  static std::string MutexNameForPath(const base::FilePath& path);
  // "YYYY-MM-DD hh:mm:ss.mmm PID:TID " for a record.
  static std::string TimestampPrefix(const LogRecord& record);

 private:
  base::FilePath path_;
  uint32_t max_size_;
  bool rotation_failed_ = false;
  bool lock_failure_reported_ = false;
};

// "lite_installer" + mode suffix + ".log" in the user's temporary directory;
// the bare name when there is no temporary directory.
base::FilePath GetLogFilePath();
constexpr uint32_t kLogMaxSize = 1048576;

}  // namespace corupdater
