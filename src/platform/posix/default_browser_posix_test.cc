// The desktop probe against stand-ins for xdg-settings placed first on PATH:
// real processes that answer, fail, or hang.
#include "platform/default_browser.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

class DesktopProbeTest : public testing::Test {
 protected:
  // Puts an xdg-settings script with `body` first on PATH; it records its
  // arguments next to itself.
  void InstallTool(const std::string& body) {
    const base::FilePath tool = dir_.path() / "xdg-settings";
    ASSERT_TRUE(base::WriteFileAtomically(tool, "#!/bin/sh\necho \"$@\" > \"${0%/*}/args\"\n" + body + "\n"));
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  }
  std::string Args() {
    std::string args;
    base::ReadFileToString(dir_.path() / "args", &args);
    return args;
  }

  tavrix_test::ScopedTempDir dir_;
  tavrix_test::ScopedEnvironment no_override_{"TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", std::nullopt};
  tavrix_test::ScopedEnvironment path_{"PATH", dir_.path().string()};
};

TEST_F(DesktopProbeTest, DesktopThatAnswersAllowsTheChange) {
  InstallTool("echo no; exit 0");
  EXPECT_TRUE(DesktopAllowsDefaultBrowserChange("tavrix-browser.desktop", 10000));
  EXPECT_EQ(Args(), "check default-web-browser tavrix-browser.desktop\n");
}

TEST_F(DesktopProbeTest, DesktopThatCannotAnswerDoesNot) {
  InstallTool("echo 'xdg-settings: unknown desktop environment' >&2; exit 3");
  EXPECT_FALSE(DesktopAllowsDefaultBrowserChange("tavrix-browser.desktop", 10000));
}

TEST_F(DesktopProbeTest, ToolThatHangsIsKilled) {
  InstallTool("exec /bin/sleep 60");
  EXPECT_FALSE(DesktopAllowsDefaultBrowserChange("tavrix-browser.desktop", 50));
}

TEST_F(DesktopProbeTest, NoToolNoChange) {
  EXPECT_FALSE(DesktopAllowsDefaultBrowserChange("tavrix-browser.desktop", 10000));
}

TEST_F(DesktopProbeTest, OverrideReplacesTheProbe) {
  InstallTool("exit 3");
  {
    tavrix_test::ScopedEnvironment available("TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", "available");
    EXPECT_TRUE(DesktopAllowsDefaultBrowserChange("x.desktop", 10000));
  }
  InstallTool("exit 0");
  {
    tavrix_test::ScopedEnvironment unavailable("TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", "unavailable");
    EXPECT_FALSE(DesktopAllowsDefaultBrowserChange("x.desktop", 10000));
  }
  EXPECT_EQ(Args(), "");  // the tool never ran
}

}  // namespace
}  // namespace platform
