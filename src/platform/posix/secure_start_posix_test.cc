/*
 * Checks, case by case from tables, which loader variables InsecureLoaderVariables reports and
 * which folder contents HasSharedObjectFiles counts as a library. Each case gets its own
 * environment settings or a fresh temporary folder, so no case sees another's leftovers.
 */
#include "platform/secure_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

TEST(SecureStartTest, LoaderVariablesThatAreSet) {
  // The order matters: InsecureLoaderVariables reports names in this list's order, and the
  // expected vectors below follow it.
  EXPECT_EQ(LoaderVariableNames(), (std::vector<std::string>{"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"}));
  struct Case {
    std::optional<std::string> preload, library_path, audit;
    std::vector<std::string> expected;
  };
  // Only a non-empty value counts; e.g. the last case sets LD_LIBRARY_PATH to "", so only
  // LD_PRELOAD and LD_AUDIT are expected.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, {}},
      {"", "", "", {}},  // set but empty redirects nothing
      {"/x/evil.so", std::nullopt, std::nullopt, {"LD_PRELOAD"}},
      {std::nullopt, "/x", "/y/audit.so", {"LD_LIBRARY_PATH", "LD_AUDIT"}},
      {"a.so", "", "b.so", {"LD_PRELOAD", "LD_AUDIT"}},
  };
  for (const Case& c : cases) {
    // The three guards live for one pass of the loop, so each case is checked under its own
    // settings.
    ScopedEnvironment preload("LD_PRELOAD", c.preload);
    ScopedEnvironment library_path("LD_LIBRARY_PATH", c.library_path);
    ScopedEnvironment audit("LD_AUDIT", c.audit);
    EXPECT_EQ(InsecureLoaderVariables(), c.expected);
  }
}

TEST(SecureStartTest, SharedObjectFilesBesideTheExecutable) {
  using Prepare = std::function<void(const base::FilePath&)>;
  // Each helper returns a step that creates one entry in the case's folder; an ASSERT inside a
  // step ends only that step, not the whole test.
  auto file = [](const char* name) {
    return [name](const base::FilePath& dir) { ASSERT_TRUE(base::WriteFileAtomically(dir / name, "x")); };
  };
  auto directory = [](const char* name) {
    return [name](const base::FilePath& dir) { ASSERT_TRUE(base::CreateDirectories(dir / name)); };
  };
  struct Case {
    const char* what;
    std::vector<Prepare> prepare;
    bool expected;
  };
  // Names match *.so or *.so.* in any letter case, only in the top folder, and only entries that
  // resolve to regular files count: a link to a file counts, while a link to a folder or a
  // dangling link does not.
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"other files", {file("installer"), file("notes.txt"), file("x.sox"), file("so"), file("a.s")}, false},
      {"library", {file("installer"), file("libfoo.so")}, true},
      {"versioned library", {file("libfoo.so.1.2")}, true},
      {"upper case", {file("LIBFOO.SO")}, true},
      {"directory named like one", {directory("plugins.so"), directory("x.so.1")}, false},
      {"library one level down", {directory("lib"), file("lib/libfoo.so")}, false},
      {"link to a library",
       {file("real"), [](const base::FilePath& d) { ASSERT_EQ(symlink("real", (d / "libz.so").c_str()), 0); }},
       true},
      {"link to a directory",
       {directory("sub"), [](const base::FilePath& d) { ASSERT_EQ(symlink("sub", (d / "libz.so").c_str()), 0); }},
       false},
      {"dangling link",
       {[](const base::FilePath& d) { ASSERT_EQ(symlink("missing", (d / "libz.so").c_str()), 0); }},
       false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name, since every case runs inside one test.
    SCOPED_TRACE(c.what);
    tavrix_test::ScopedTempDir dir;
    for (const Prepare& step : c.prepare) step(dir.path());
    EXPECT_EQ(HasSharedObjectFiles(dir.path()), c.expected);
  }
  tavrix_test::ScopedTempDir dir;
  // A folder that cannot be opened reports no libraries instead of an error.
  EXPECT_FALSE(HasSharedObjectFiles(dir.path() / "missing"));
}

}  // namespace
}  // namespace platform
