// Signed PE fixtures for the tag tests: small PE files made by the mingw-w64
// binutils, signed by osslsigncode with a test CA and code-signing
// certificate generated for the run.
#pragma once

#include <string>
#include <vector>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace tavrix_test {

struct SignedPeFiles {
  bool ok = false;
  std::string error;  // what failed while building them
  base::FilePath dir;
  base::FilePath ca_certificate;  // trust anchor for osslsigncode verify
  base::FilePath unsigned_pe32;   // i686 image, no certificate table
  base::FilePath unsigned_pe32_plus;
  base::FilePath signed_pe32;       // one SHA-256 signature
  base::FilePath signed_pe32_plus;  // one SHA-256 signature
  base::FilePath nested_pe32;       // SHA-1 signature with a nested SHA-256 one
};

// Built once per test program, in a directory removed when it exits.
const SignedPeFiles& SignedPeFixtures();

// A file name inside a fresh directory of the fixture area.
base::FilePath NewPath(const std::string& name);

// osslsigncode's verdict on `file` with the fixture CA; `signatures`
// receives the number of verified signatures it reports.
bool OsslsigncodeVerifies(const base::FilePath& file, int* signatures = nullptr, std::string* output = nullptr);

// Runs the built tavrix-tag; exit code and combined output.
RunResult RunTagTool(const std::vector<std::string>& args);

}  // namespace tavrix_test
