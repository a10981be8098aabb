// Crash reports received at /crash/submit: a gzip multipart/form-data body
// (the HTTP layer normally decompresses it and reads the form; a body it
// left whole is decompressed and read here), whose dump (the file part
// "upload_file_minidump") is stored as <dir>/<report id>.dmp. Each report
// is listed in the summary with its size and parameters.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "support/multipart_builder.h"

namespace dev_cdn {

class CrashReports {
 public:
  explicit CrashReports(base::FilePath dir) : dir_(std::move(dir)) {}

  // Takes one upload, already read into parts or, when `parts` is empty,
  // as its body; the HTTP status to answer (200 when the report was
  // stored, 400 when it is not a report) and a short text.
  int Receive(std::vector<upload_file_minicrashpad::MultipartPart> parts, const std::string& content_type,
              const std::string& body, std::string* answer);
  void PrintSummary();

 private:
  struct Report {
    base::FilePath file;
    size_t dump_size = 0;
    std::map<std::string, std::string> fields;
  };
  base::FilePath dir_;
  std::mutex lock_;
  std::vector<Report> reports_;
};

}  // namespace dev_cdn
