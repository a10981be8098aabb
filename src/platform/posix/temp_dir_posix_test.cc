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
  tavrix_test::ScopedTempDir dir;
  const std::string first = (dir.path() / "first").string();
  const std::string second = (dir.path() / "second").string();
  const std::string fallback = "/tmp/tavrix-" + std::to_string(geteuid()) + "/";
  // A private directory whose path with the slash takes 259 bytes, and one
  // of 260 bytes.
  std::string longest = dir.path().string() + "/" + std::string(200, 'a');
  longest += "/" + std::string(258 - longest.size() - 1, 'b');
  const std::string too_long = longest + "c";
  for (const std::string& d : {first, second, dir.path().string() + "/" + std::string(200, 'a'), longest, too_long}) {
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
  }
  ASSERT_EQ(longest.size(), 258u);
  const std::string relative_base = dir.path().string();
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime_dir;
    std::string expected;
  };
  const Case cases[] = {
      {first, second, first + "/"},
      {first + "/", std::nullopt, first + "/"},
      {"", second, second + "/"},  // empty counts as unset
      {std::nullopt, second + "/", second + "/"},
      {"second", std::nullopt, second + "/"},  // relative to the current directory
      {longest, std::nullopt, longest + "/"},  // 259 bytes
      {too_long, second, ""},                  // too long is no directory
      {std::nullopt, std::nullopt, fallback},
  };
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(relative_base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)") + " | " + c.runtime_dir.value_or("(unset)"));
    ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
    ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(GetTempPathString(), c.expected);
  }
  std::filesystem::current_path(previous);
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

  // Each case also stands in the variables: a directory refused there is
  // passed over (never created), in favour of the next choice.
  struct Case {
    const char* what;
    std::function<bool(const base::FilePath&)> prepare;  // false: skip
    bool accepted;
    bool accepted_in_variable;
  };
  auto make_dir = [](mode_t mode) {
    return [mode](const base::FilePath& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), mode) == 0; };
  };
  const std::vector<Case> cases = {
      {"missing: created", [](const base::FilePath&) { return true; }, true, false},
      {"ours, 0700", make_dir(0700), true, true},
      {"ours, readable by others", make_dir(0755), true, true},
      {"writable by group", make_dir(0770), false, false},
      {"writable by others", make_dir(0703), false, false},
      {"sticky but writable by all", make_dir(01777), false, false},
      {"symbolic link to a good directory",
       [&](const base::FilePath& p) { return symlink(good.c_str(), p.c_str()) == 0; }, false, false},
      {"dangling symbolic link",
       [&](const base::FilePath& p) { return symlink((dir.path() / "nowhere").c_str(), p.c_str()) == 0; }, false,
       false},
      {"regular file", [](const base::FilePath& p) { return base::WriteFileAtomically(p, "x"); }, false, false},
      {"owned by another user",
       [&](const base::FilePath& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
       },
       false, false},
  };
  const std::string fallback = "/tmp/tavrix-" + std::to_string(geteuid()) + "/";
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const base::FilePath path = dir.path() / ("case" + std::to_string(index++));
    if (!c.prepare(path)) {
      // Only a root test run can give a directory away.
      ASSERT_STREQ(c.what, "owned by another user");
      continue;
    }
    for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
      SCOPED_TRACE(variable);
      ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
      ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
      ScopedEnvironment chosen(variable, path.string() + "/");
      EXPECT_EQ(GetTempPathString(), c.accepted_in_variable ? path.string() + "/" : fallback);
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
