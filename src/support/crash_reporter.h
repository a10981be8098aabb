// The crash reporter's scope object: created at the start of the entry,
// before the logger, and destroyed on every way out of it.
//
// It holds the report parameters: at construction "uid" (the user id as a
// GUID, all zeros when there is none), "report_id" (a fresh random GUID),
// "ver", "plat", "prod" and "gzip_enabled"; the entry then adds "ptype", the
// distribution parameters and the brand keys. The minidump writer and the
// upload attach to these parameters.
#pragma once

#include <map>
#include <string>

#include "base/guid.h"

namespace upload_file_minicrashpad {

class ScopedCrashReporter {
 public:
  ScopedCrashReporter();
  ~ScopedCrashReporter();
  ScopedCrashReporter(const ScopedCrashReporter&) = delete;
  ScopedCrashReporter& operator=(const ScopedCrashReporter&) = delete;

  // The reporter of this process, or nullptr outside its scope.
  static ScopedCrashReporter* Get();

  // Inserts or replaces a parameter; ignored when the key or the value is
  // empty.
  void SetParam(const std::string& key, const std::string& value);
  // Parameters in ascending byte order of their keys.
  const std::map<std::string, std::string>& params() const { return params_; }
  const base::Guid& client_id() const { return client_id_; }
  const base::Guid& report_id() const { return report_id_; }

 private:
  base::Guid client_id_;
  base::Guid report_id_;
  std::map<std::string, std::string> params_;
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": 36 upper-case characters, no braces.
std::string GuidToReportText(const base::Guid& guid);

}  // namespace upload_file_minicrashpad
