// Test fixtures for the tag tests (built into config_unittests only):
// small PE files made by the mingw-w64 binutils, signed by osslsigncode with
// a test CA and code-signing certificate generated for the run, and a log
// capture.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "support/logging.h"

namespace tag_test {

struct SignedPeFiles {
  bool ok = false;
  std::string error;  // what failed while building them
  base::FilePath dir;
  base::FilePath ca_certificate;    // trust anchor for osslsigncode verify
  base::FilePath unsigned_pe32;     // i686 image, no certificate table
  base::FilePath unsigned_pe32_plus;
  base::FilePath signed_pe32;       // one SHA-256 signature
  base::FilePath signed_pe32_plus;  // one SHA-256 signature
  base::FilePath nested_pe32;       // SHA-1 signature with a nested SHA-256 one
};

// Built once per test program, in a directory removed when it exits.
const SignedPeFiles& Fixtures();

// A file name inside a fresh directory of the fixture area.
base::FilePath NewPath(const std::string& name);

std::string ReadFile(const base::FilePath& path);
void WriteFile(const base::FilePath& path, const std::string& contents);

// osslsigncode's verdict on `file` with the fixture CA; `signatures`
// receives the number of verified signatures it reports.
bool OsslsigncodeVerifies(const base::FilePath& file, int* signatures = nullptr, std::string* output = nullptr);

// Runs the built tavrix-tag; exit code and combined output.
struct ToolResult {
  int exit_code = -1;
  std::string output;
};
ToolResult RunTagTool(const std::vector<std::string>& args);

// Collects every completed log statement while it lives.
class ScopedLogCapture {
 public:
  struct Line {
    int severity;
    std::string function;
    std::string text;
  };
  ScopedLogCapture();
  ~ScopedLogCapture();
  std::vector<Line> lines() const;
  void Clear();

 private:
  struct Shared {
    std::mutex lock;
    std::vector<Line> lines;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace tag_test
