// The module-verification fixtures for tests: built by make_fixtures.sh (in
// this folder) into a directory of the build tree named after a digest of
// the recipe and the TEST-ONLY key material it uses, so the test programs
// and every process of a test run share one build of them. A lock file
// makes concurrent test processes wait for the one that builds. A cache
// older than a day is rebuilt, so no run works on stale certificates.
//
// Header only: included by the platform and pipeline test programs.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/digest.h"
#include "tests/support/test_support.h"

namespace verify_fixtures {

struct Fixtures {
  bool ok = false;
  std::string error;
  base::FilePath dir;
  std::map<std::string, int> signature_counts;  // fixture name -> signatures (fixtures.txt)
  base::FilePath Path(const std::string& name) const { return dir / (name + ".exe"); }
  base::FilePath Root() const { return dir / "root.pem"; }
  base::FilePath Cert(const std::string& name) const { return dir / "certs" / (name + ".crt"); }
};

inline std::string ReadAll(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

inline void WriteAll(const base::FilePath& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline base::FilePath FindTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    base::FilePath candidate = base::FilePath(dir.empty() ? "." : dir) / program;
    if (base::PathExists(candidate)) return candidate;
  }
  return base::FilePath(program);
}

// The build-tree directory for files tests share across processes.
inline base::FilePath SharedTestDir() {
  return tavrix_test::BuiltProgram("tavrix-lite-installer").parent_path().parent_path() / "test-tmp";
}

inline std::string RecipeDigest() {
  std::string all;
  for (const char* file :
       {"tests/data/verify/make_fixtures.sh", "tests/data/verify/ca.cnf", "tests/data/verify/setup.rc",
        "resources/keys/TEST-ONLY-codesign-root.pem", "resources/keys/TEST-ONLY-codesign-root.key.pem",
        "resources/keys/TEST-ONLY-trustlist-keys.txt"}) {
    all += platform::SHA256Digest(ReadAll(tavrix_test::SourcePath(file)));
  }
  return platform::SHA256HexDigest(all).substr(0, 16);
}

// Builds (or finds) the fixtures in `name`'s directory; `env` is passed to
// the script (BIG_MB for the benchmark file).
inline Fixtures Build(const std::string& name, const std::map<std::string, std::string>& env = {}) {
  Fixtures fixtures;
  base::FilePath parent = SharedTestDir();
  base::CreateDirectories(parent);
  fixtures.dir = parent / (name + "-" + RecipeDigest());
  const base::FilePath done = fixtures.dir / "fixtures.txt";
  const std::string lock_path = fixtures.dir.string() + ".lock";
  int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    fixtures.error = "cannot lock " + lock_path;
    if (lock >= 0) close(lock);
    return fixtures;
  }
  struct stat st;
  bool fresh = stat(done.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime < 24 * 3600;
  if (!fresh) {
    base::DeletePathRecursively(fixtures.dir);
    base::FilePath building = base::FilePath(fixtures.dir.string() + ".building");
    base::DeletePathRecursively(building);
    tavrix_test::RunResult result = tavrix_test::RunProgram(
        {"/bin/bash", tavrix_test::SourcePath("tests/data/verify/make_fixtures.sh").string(), building.string()}, env);
    if (result.exit_code != 0 || std::rename(building.c_str(), fixtures.dir.c_str()) != 0) {
      fixtures.error = "make_fixtures.sh exited with " + std::to_string(result.exit_code) + ": " + result.output;
      base::DeletePathRecursively(building);
      close(lock);
      return fixtures;
    }
  }
  close(lock);
  std::istringstream lines(ReadAll(done));
  std::string fixture;
  int count = 0;
  while (lines >> fixture >> count) fixtures.signature_counts[fixture] = count;
  fixtures.ok = !fixtures.signature_counts.empty();
  if (!fixtures.ok) fixtures.error = "no fixtures listed in " + done.string();
  return fixtures;
}

// The fixtures of make_fixtures.sh, built once per process.
inline const Fixtures& Get() {
  static const Fixtures fixtures = Build("verify-fixtures");
  return fixtures;
}

// osslsigncode's verdict on signature `index` of `file`, trusting the
// fixture root for code signing and time stamping.
struct OsslVerdict {
  bool ok = false;
  std::string output;
};
inline OsslVerdict OsslsigncodeVerify(const base::FilePath& file, int index) {
  const std::string root = Get().Root().string();
  tavrix_test::RunResult result =
      tavrix_test::RunProgram({FindTool("osslsigncode").string(), "verify", "-CAfile", root, "-TSA-CAfile", root,
                               "-index", std::to_string(index), "-in", file.string()});
  return OsslVerdict{result.exit_code == 0, result.output};
}

}  // namespace verify_fixtures
