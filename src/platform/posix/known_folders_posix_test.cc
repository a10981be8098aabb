/*
 * Runs GetKnownFolderPath against a temporary directory, with HOME and the two XDG variables set
 * through ScopedEnvironment objects that last for one scope each. The first test checks which path
 * each folder resolves to for set, unset, empty and relative variables, and that nothing is
 * created without `create`. The second checks that `create` builds every missing directory with
 * mode 0700, and that it fails when a regular file sits in the chain.
 */
#include "platform/known_folders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

TEST(KnownFoldersTest, XdgVariablesWithHomeFallbacks) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath home = dir.path() / "home";
  // HOME points at a directory that is never made, so the fallback paths are predictable and the
  // final PathExists check proves the lookups alone created nothing.
  ScopedEnvironment home_env("HOME", home.string());
  struct Case {
    const char* label;
    std::optional<std::string> config;
    std::optional<std::string> data;
    base::FilePath roaming;
    base::FilePath local;
  } cases[] = {
      {"set", (dir.path() / "cfg").string(), (dir.path() / "dat").string(), dir.path() / "cfg", dir.path() / "dat"},
      {"unset", std::nullopt, std::nullopt, home / ".config", home / ".local/share"},
      {"empty", "", "", home / ".config", home / ".local/share"},
      {"relative is ignored", "cfg", "dat", home / ".config", home / ".local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // These are declared inside the loop, so each case's values hold only for that pass and the
    // next case starts from its own settings.
    ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
    ScopedEnvironment data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(GetKnownFolderPath(KnownFolder::kRoamingAppData, false), c.roaming);
    EXPECT_EQ(GetKnownFolderPath(KnownFolder::kLocalAppData, false), c.local);
  }
  // The program-files folder is fixed and ignores every environment variable set above.
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::kProgramFiles, false), base::FilePath("/opt"));
  // Without `create` nothing is made.
  EXPECT_FALSE(base::PathExists(home));
}

TEST(KnownFoldersTest, CreateMakesPrivateFoldersOrFails) {
  tavrix_test::ScopedTempDir dir;
  // Neither "a" nor "a/b" exists yet, so creation must make both; the mode checks below cover the
  // intermediate directory too, because CreateDirectoryChain gives every directory it creates the
  // same mode.
  ScopedEnvironment config("XDG_CONFIG_HOME", (dir.path() / "a" / "b").string());
  const base::FilePath folder = GetKnownFolderPath(KnownFolder::kRoamingAppData, true);
  ASSERT_EQ(folder, dir.path() / "a" / "b");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir.path() / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(base::WriteFileAtomically(dir.path() / "file", "x"));
  // mkdir under a regular file fails with ENOTDIR rather than EEXIST, so creation stops and an
  // empty path comes back; without `create` the same path is returned unchecked.
  ScopedEnvironment blocked("XDG_CONFIG_HOME", (dir.path() / "file" / "cfg").string());
  EXPECT_TRUE(GetKnownFolderPath(KnownFolder::kRoamingAppData, true).empty());
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::kRoamingAppData, false), dir.path() / "file" / "cfg");
}

}  // namespace
}  // namespace platform
