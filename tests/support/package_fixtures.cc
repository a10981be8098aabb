/*
 * Runs the external tools tavrix-package and gcab in scratch directories and returns the bytes
 * they produce. Tool failures are recorded as non-fatal test failures that carry the tool's
 * output, and the output file is read anyway.
 */
#include "tests/support/package_fixtures.h"

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace tavrix_test {

// Both key paths are resolved inside the source tree by SourcePath.
std::string TestPrivateKey() { return SourcePath("resources/keys/TEST-ONLY-package-signing.key.pem").string(); }

std::string TestPublicKey() { return SourcePath("resources/keys/TEST-ONLY-package-signing.pub.pem").string(); }

std::string BuildPackage(const std::string& type, const std::string& json) {
  ScopedTempDir dir;
  EXPECT_TRUE(base::WriteFileAtomically(dir.path() / "config.json", json));
  const RunResult run =
      RunProgram({BuiltProgram("tavrix-package").string(), "build", "--type=" + type, "--key=" + TestPrivateKey(),
                  "--in=" + (dir.path() / "config.json").string(), "--out=" + (dir.path() / "package").string()});
  // EXPECT rather than ASSERT, so the function still returns a value and the test carries on after
  // a failed build.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The package is read in the return expression, before the scratch directory is removed at scope
  // end.
  return ReadExistingFile(dir.path() / "package");
}

std::string GcabCabinet(const std::vector<CabinetFile>& files) {
  ScopedTempDir dir;
  // gcab's -c creates the cabinet, -n stores names without their directory and -z compresses with
  // MSZIP.
  std::vector<std::string> argv = {FindProgram("gcab").string(), "-c", "-n", "-z", (dir.path() / "out.cab").string()};
  for (const CabinetFile& file : files) {
    EXPECT_TRUE(base::WriteFileAtomically(dir.path() / file.name, file.content));
    // Files are passed in the order given, which is the order they have in the cabinet.
    argv.push_back((dir.path() / file.name).string());
  }
  const RunResult run = RunProgram(argv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return ReadExistingFile(dir.path() / "out.cab");
}

}  // namespace tavrix_test
