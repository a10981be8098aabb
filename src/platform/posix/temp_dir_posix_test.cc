#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

mode_t ModeOf(const base::FilePath& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(TempDirTest, VariablesInOrderWithTrailingSlash) {
  const std::string relative = (std::filesystem::current_path() / "relative dir").string() + "/";
  const std::string longest(258, 'a');  // "/" + 258 + "/" = 260: one too many
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime_dir;
    std::string expected;
  };
  const Case cases[] = {
      {"/var/tmp/x", "/run/user/5", "/var/tmp/x/"},
      {"/var/tmp/x/", std::nullopt, "/var/tmp/x/"},
      {"", "/run/user/5", "/run/user/5/"},  // empty counts as unset
      {std::nullopt, "/run/user/5/", "/run/user/5/"},
      {"relative dir", std::nullopt, relative},
      {"/" + longest.substr(1), std::nullopt, "/" + longest.substr(1) + "/"},  // 259 bytes
      {"/" + longest, std::nullopt, ""},
      {"/" + longest + "/", "/run/user/5", ""},  // too long is no directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)") + " | " + c.runtime_dir.value_or("(unset)"));
    ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
    ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(GetTempPathString(), c.expected);
  }
}

TEST(TempDirTest, FallbackIsAPrivateDirectoryInTmp) {
  ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
  ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
  const std::string expected = "/tmp/tavrix-" + std::to_string(geteuid()) + "/";
  ASSERT_EQ(GetTempPathString(), expected);
  struct stat st;
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST(TempDirTest, PrivateDirectoryRules) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath good = dir.path() / "good";
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);

  struct Case {
    const char* what;
    std::function<bool(const base::FilePath&)> prepare;  // false: skip
    bool accepted;
  };
  auto make_dir = [](mode_t mode) {
    return [mode](const base::FilePath& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), mode) == 0; };
  };
  const std::vector<Case> cases = {
      {"missing: created", [](const base::FilePath&) { return true; }, true},
      {"ours, 0700", make_dir(0700), true},
      {"ours, readable by others", make_dir(0755), true},
      {"writable by group", make_dir(0770), false},
      {"writable by others", make_dir(0703), false},
      {"sticky but writable by all", make_dir(01777), false},
      {"symbolic link to a good directory",
       [&](const base::FilePath& p) { return symlink(good.c_str(), p.c_str()) == 0; }, false},
      {"dangling symbolic link",
       [&](const base::FilePath& p) { return symlink((dir.path() / "nowhere").c_str(), p.c_str()) == 0; }, false},
      {"regular file", [](const base::FilePath& p) { return base::WriteFileAtomically(p, "x"); }, false},
      {"owned by another user",
       [&](const base::FilePath& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
       },
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const base::FilePath path = dir.path() / ("case" + std::to_string(index++));
    if (!c.prepare(path)) {
      // Only a root test run can give a directory away.
      ASSERT_STREQ(c.what, "owned by another user");
      continue;
    }
    EXPECT_EQ(EnsurePrivateDirectory(path), c.accepted);
  }
  // A created directory is private.
  EXPECT_EQ(ModeOf(dir.path() / "case0"), 0700u);
  // No parent: nothing is created.
  EXPECT_FALSE(EnsurePrivateDirectory(dir.path() / "missing" / "child"));
  EXPECT_FALSE(EnsurePrivateDirectory(base::FilePath()));
}

TEST(TempDirTest, UniqueDirectories) {
  tavrix_test::ScopedTempDir dir;
  std::set<base::FilePath> made;
  for (int i = 0; i < 3; ++i) {
    base::FilePath path = CreateUniqueTempDirectory(dir.path());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(path));
    made.insert(path);
  }
  EXPECT_EQ(made.size(), 3u);

  // Without a parent: inside the temp directory.
  {
    ScopedEnvironment tmpdir("TMPDIR", dir.path().string());
    base::FilePath path = CreateUniqueTempDirectory();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), dir.path());
  }
  EXPECT_TRUE(CreateUniqueTempDirectory(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace platform
