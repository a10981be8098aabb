// The crash reporter's scope object: created at the start of the entry,
// before the logger, and destroyed on every way out of it.
//
// It holds the report parameters: at construction "uid" (the user id as a
// GUID, all zeros when there is none), "report_id" (a fresh random GUID),
// "ver", "plat", "prod" and "gzip_enabled"; the entry then adds "ptype", the
// distribution parameters and the brand keys.
//
// While it exists, a crash of the process (platform/crash_handler.h) is
// recorded by a helper: this executable started again with
// kCrashHelperSwitch, which runs RunCrashHelper. The helper writes a
// minidump to "<temp dir><report id>.dmp" (a new file; an existing one
// makes the dump fail) with the report-information stream
// (support/crash_report_stream.h) as its user stream, fixes the stream's
// positions up, and sends it (SendReport). A dump that could not be
// written completely is not sent; a dump whose upload failed stays in the
// temp directory (no later run looks for it); a sent dump is deleted.
// Nothing is shown to the user. The crashed process waits for the helper
// at most CrashReporterOptions::wait_ms, then ends with its crash signal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/guid.h"

namespace upload_file_minicrashpad {

inline constexpr char kCrashHelperSwitch[] = "--crash-reporter-helper";
// Seconds the upload may take to connect, send and receive.
inline constexpr int kUploadTimeoutSeconds = 60;

struct CrashReporterOptions {
  // The crash endpoint: an HTTPS URL whose path is "/submit"; empty means
  // the build's crash origin + "/submit".
  std::string upload_url;
  // The helper's command line; empty means this executable with
  // kCrashHelperSwitch.
  std::vector<std::string> helper_argv;
  // Longest wait of the crashed process for its helper (dump and upload).
  int64_t wait_ms = 90000;
};

class ScopedCrashReporter {
 public:
  ScopedCrashReporter();
  explicit ScopedCrashReporter(CrashReporterOptions options);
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
  // "<temp dir><report id>.dmp"; empty when there is no temp directory.
  const base::FilePath& dump_path() const { return dump_path_; }
  // Whether crashes are reported (the handler could be installed).
  bool handler_installed() const { return handler_installed_; }

 private:
  void PublishHandoff();

  CrashReporterOptions options_;
  base::Guid client_id_;
  base::Guid report_id_;
  std::map<std::string, std::string> params_;
  base::FilePath dump_path_;
  bool handler_installed_ = false;
  bool publishing_ = false;  // set once construction has made the dump path
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": 36 upper-case characters, no braces.
std::string GuidToReportText(const base::Guid& guid);

// What the crashed process hands to its helper.
struct CrashHandoff {
  base::FilePath dump_path;
  std::string upload_url;
  base::Guid report_id;
  base::Guid client_id;
  std::map<std::string, std::string> params;
};
std::string EncodeCrashHandoff(const CrashHandoff& handoff);
std::optional<CrashHandoff> DecodeCrashHandoff(std::string_view bytes);

// The helper mode: receives the crash, writes the dump, sends it. Returns
// the helper's exit code (0 when the report was sent).
int RunCrashHelper();

// `base_url` + "?product=..&version=..&guid=.." from the parameters "prod",
// "ver" and "guid" (each pair only when the parameter exists; each pair at
// most 127 characters; values escaped except ASCII letters, digits and
// "-_.~", as "%" + two upper-case hex digits).
std::string BuildUploadUrl(const std::string& base_url, const std::map<std::string, std::string>& params);

// Sends the dump at `dump_path` with the parameters as a gzip-compressed
// multipart/form-data POST (chunked) to BuildUploadUrl(upload_url, params);
// the dump is the file part "upload_file_minidump" named "<uid>.dmp". A
// parameter named "upload_file_minidump" is logged as reserved and not
// sent. Deletes the dump once the endpoint answered 200; true then.
bool SendReport(const std::map<std::string, std::string>& params, const base::FilePath& dump_path,
                const std::string& upload_url);

}  // namespace upload_file_minicrashpad
