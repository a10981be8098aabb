// The module-verification fixtures for tests: built by
// tests/data/verify/make_fixtures.sh into a directory of the build tree
// named after a digest of the recipe and the TEST-ONLY key material it uses,
// so the test programs and every process of a test run share one build of
// them. A lock file makes concurrent test processes wait for the one that
// builds. A cache older than a day is rebuilt, so no run works on stale
// certificates.
#pragma once

#include <map>
#include <string>

#include "base/file_util.h"

namespace tavrix_test {

struct VerifyFixtures {
  bool ok = false;
  std::string error;
  base::FilePath dir;
  std::map<std::string, int> signature_counts;  // fixture name -> signatures (fixtures.txt)
  base::FilePath Path(const std::string& name) const { return dir / (name + ".exe"); }
  base::FilePath Root() const { return dir / "root.pem"; }
  base::FilePath Cert(const std::string& name) const { return dir / "certs" / (name + ".crt"); }
};

// Builds (or finds) the fixtures in `name`'s directory; `env` is passed to
// the script (BIG_MB for the benchmark file).
VerifyFixtures BuildVerifyFixtures(const std::string& name, const std::map<std::string, std::string>& env = {});

// The fixtures of make_fixtures.sh, built once per process.
const VerifyFixtures& GetVerifyFixtures();
// The same, failing the current test (not stopping it) when they could not
// be built.
const VerifyFixtures& CheckedVerifyFixtures();

// osslsigncode's verdict on signature `index` of `file`, trusting the
// fixture root for code signing and time stamping.
struct OsslVerdict {
  bool ok = false;
  std::string output;
};
OsslVerdict OsslsigncodeVerify(const base::FilePath& file, int index);

}  // namespace tavrix_test
