// Test helpers that make real brand and partner packages: with the
// project's tavrix-package tool (signed with the repository's test key) and
// with gcab, an independent cabinet writer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "tests/support/test_support.h"

namespace package_test {

// A program on PATH (the harness starts programs by path).
inline std::string ToolPath(const std::string& name) {
  const char* path = getenv("PATH");
  for (const std::string& dir : base::SplitString(path ? path : "/usr/bin", ':')) {
    const base::FilePath candidate = base::FilePath(dir.empty() ? "." : dir) / name;
    if (base::PathExists(candidate)) return candidate.string();
  }
  return name;
}

inline std::string TestPrivateKey() {
  return tavrix_test::SourcePath("resources/keys/TEST-ONLY-package-signing.key.pem").string();
}
inline std::string TestPublicKey() {
  return tavrix_test::SourcePath("resources/keys/TEST-ONLY-package-signing.pub.pem").string();
}

inline std::string ReadFile(const base::FilePath& path) {
  std::string bytes;
  EXPECT_TRUE(base::ReadFileToString(path, &bytes)) << path;
  return bytes;
}

// A package built by tavrix-package from `json` ("brand" or "partner").
inline std::string BuildPackage(const std::string& type, const std::string& json) {
  tavrix_test::ScopedTempDir dir;
  EXPECT_TRUE(base::WriteFileAtomically(dir.path() / "config.json", json));
  const tavrix_test::RunResult run = tavrix_test::RunProgram(
      {tavrix_test::BuiltProgram("tavrix-package").string(), "build", "--type=" + type, "--key=" + TestPrivateKey(),
       "--in=" + (dir.path() / "config.json").string(), "--out=" + (dir.path() / "package").string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return ReadFile(dir.path() / "package");
}

struct CabinetFile {
  std::string name;
  std::string content;
};

// An MSZIP cabinet written by gcab holding `files` in this order.
inline std::string GcabCabinet(const std::vector<CabinetFile>& files) {
  tavrix_test::ScopedTempDir dir;
  std::vector<std::string> argv = {ToolPath("gcab"), "-c", "-n", "-z", (dir.path() / "out.cab").string()};
  for (const CabinetFile& file : files) {
    EXPECT_TRUE(base::WriteFileAtomically(dir.path() / file.name, file.content));
    argv.push_back((dir.path() / file.name).string());
  }
  const tavrix_test::RunResult run = tavrix_test::RunProgram(argv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return ReadFile(dir.path() / "out.cab");
}

}  // namespace package_test
