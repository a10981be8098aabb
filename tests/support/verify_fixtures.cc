/*
 * Builds the module-verification fixtures, shares them between test processes through a locked
 * directory, and checks signatures with osslsigncode. BuildVerifyFixtures names the directory
 * after RecipeDigest and holds a ScopedFileLock on it. It reruns make_fixtures.sh into a side
 * directory when fixtures.txt is missing or more than a day old, then reads the fixture list.
 * GetVerifyFixtures keeps one result per process, and CheckedVerifyFixtures and OsslsigncodeVerify
 * both read that result.
 */
#include "tests/support/verify_fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "tests/support/test_support.h"

namespace tavrix_test {
namespace {

// Hashes each input file with SHA-256, concatenates the raw digests in the listed order and hashes
// that, keeping the first 16 hex characters; a change to any of the six files gives another
// directory name, so an older build is not picked up.
std::string RecipeDigest() {
  std::string all;
  for (const char* file :
       {"tests/data/verify/make_fixtures.sh", "tests/data/verify/ca.cnf", "tests/data/verify/setup.rc",
        "resources/keys/TEST-ONLY-codesign-root.pem", "resources/keys/TEST-ONLY-codesign-root.key.pem",
        "resources/keys/TEST-ONLY-trustlist-keys.txt"}) {
    all += platform::SHA256Digest(ReadFile(SourcePath(file)));
  }
  return platform::SHA256HexDigest(all).substr(0, 16);
}

}  // namespace

VerifyFixtures BuildVerifyFixtures(const std::string& name, const std::map<std::string, std::string>& env) {
  VerifyFixtures fixtures;
  base::FilePath parent = SharedTestDir();
  base::CreateDirectories(parent);
  fixtures.dir = parent / (name + "-" + RecipeDigest());
  const base::FilePath done = fixtures.dir / "fixtures.txt";
  // Concurrent test processes contend for this lock; the one holding it builds, and a later holder
  // finds fixtures.txt already fresh.
  ScopedFileLock lock(fixtures.dir);
  if (!lock.locked()) {
    fixtures.error = lock.error();
    return fixtures;
  }
  struct stat st;
  // Fresh means fixtures.txt exists and was modified less than 24 hours (86400 s) ago; a missing
  // file also covers a build that never finished.
  bool fresh = stat(done.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime < 24 * 3600;
  if (!fresh) {
    base::DeletePathRecursively(fixtures.dir);
    // The script writes into a sibling "<dir>.building" that is renamed into place only after a
    // zero exit, so fixtures.dir never holds a partial build; a leftover from an earlier failed
    // run is removed first.
    base::FilePath building = base::FilePath(fixtures.dir.string() + ".building");
    base::DeletePathRecursively(building);
    RunResult result =
        RunProgram({"/bin/bash", SourcePath("tests/data/verify/make_fixtures.sh").string(), building.string()}, env);
    if (result.exit_code != 0 || std::rename(building.c_str(), fixtures.dir.c_str()) != 0) {
      fixtures.error = "make_fixtures.sh exited with " + std::to_string(result.exit_code) + ": " + result.output;
      base::DeletePathRecursively(building);
      return fixtures;
    }
  }
  // fixtures.txt holds whitespace-separated name/count pairs; reading stops at the first pair that
  // does not parse, and a repeated name keeps its last count.
  std::istringstream lines(ReadFile(done));
  std::string fixture;
  int count = 0;
  while (lines >> fixture >> count) fixtures.signature_counts[fixture] = count;
  // ok needs at least one pair, so an empty or unreadable list is reported with an error.
  fixtures.ok = !fixtures.signature_counts.empty();
  if (!fixtures.ok) fixtures.error = "no fixtures listed in " + done.string();
  return fixtures;
}

const VerifyFixtures& GetVerifyFixtures() {
  // A function-local static: built on the first call, once per process even with concurrent
  // callers, and not retried after a failure.
  static const VerifyFixtures fixtures = BuildVerifyFixtures("verify-fixtures");
  return fixtures;
}

const VerifyFixtures& CheckedVerifyFixtures() {
  const VerifyFixtures& fixtures = GetVerifyFixtures();
  // EXPECT_TRUE records a failure but lets the test go on, so callers get the fixtures even when
  // ok is false.
  EXPECT_TRUE(fixtures.ok) << fixtures.error;
  return fixtures;
}

OsslVerdict OsslsigncodeVerify(const base::FilePath& file, int index) {
  const std::string root = GetVerifyFixtures().Root().string();
  // The fixture root is trusted both as the signing CA and as the time-stamp CA; index picks one
  // signature of a file that carries several, and exit code 0 counts as verified.
  RunResult result = RunProgram({FindProgram("osslsigncode").string(), "verify", "-CAfile", root, "-TSA-CAfile", root,
                                 "-index", std::to_string(index), "-in", file.string()});
  return OsslVerdict{result.exit_code == 0, result.output};
}

}  // namespace tavrix_test
