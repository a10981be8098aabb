/*
 * Exercises URL screening, opening pages and starting the installed browser through real detached
 * processes, and dispatch by action type. The fake programs are shell scripts that WriteRecorder
 * puts in a temporary directory, which PATH or an override points at. Each script writes its
 * arguments to a record file. The tests poll for that file with WaitForRecord because the program
 * runs detached and may finish after the call returns.
 */
#include "ui/dialog_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/registry.h"
#include "support/existing_install.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

using ScopedEnv = tavrix_test::ScopedEnvironment;

TEST(DialogActionsTest, OnlyWebAddressesReachTheOpener) {
  // The rejected cases cover a scheme with no host, a path with no host, non-web schemes, strings
  // that could pass as options, and a space, newline or DEL anywhere.
  const std::pair<const char*, bool> cases[] = {
      {"https://browser.tavrix.example.com/?from=installer", true},
      {"http://browser.tavrix.example.ru/feedback/?from=installer", true},
      {"HTTPS://Example.com", true},
      {"https://", false},
      {"https:///path", false},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"-https://example.com", false},
      {"javascript:alert(1)", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"https://example.com/\x7f", false},
      {"", false},
  };
  for (const auto& [url, openable] : cases) EXPECT_EQ(IsOpenableUrl(url), openable) << url;
}

// A fake program that writes its arguments, one a line, to `record`.
void WriteRecorder(const base::FilePath& program, const base::FilePath& record) {
  // Writing to a .tmp file and then renaming it makes the record appear only when complete, so the
  // poller never reads half of it.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << ".tmp'\n/bin/mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
  // The execute bits are needed because the code under test only uses files that carry an execute
  // permission bit.
  chmod(program.c_str(), 0755);
}

// Waits (the program runs detached) for the record and returns its lines.
std::vector<std::string> WaitForRecord(const base::FilePath& record) {
  for (int i = 0; i < 500 && !base::PathExists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string text;
  base::ReadFileToString(record, &text);
  std::vector<std::string> lines;
  for (const std::string& line : base::SplitString(text, '\n')) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class SystemActionsTest : public ::testing::Test {
 protected:
  // path_env_ uses dir_ in this list, which works only because dir_ is declared first and so is
  // built first; PATH then names just the temporary directory, so the opener search sees only the
  // fakes a test writes there.
  SystemActionsTest() : opener_env_("TAVRIX_DEV_URL_OPENER", std::nullopt), path_env_("PATH", dir_.path().string()) {}
  tavrix_test::ScopedTempDir dir_;
  ScopedEnv opener_env_;
  ScopedEnv path_env_;
};

TEST_F(SystemActionsTest, OpensThePageWithXdgOpenFromPathAsOneArgument) {
  const base::FilePath record = dir_.path() / "opened";
  WriteRecorder(dir_.path() / "xdg-open", record);
  EXPECT_EQ(SystemDialogActionRunner::FindUrlOpener(), dir_.path() / "xdg-open");
  SystemDialogActionRunner runner;
  // A shell would act on the quotes, $(...) and &; the record holding the URL unchanged on one
  // line shows it reached the opener as a single untouched argument.
  const std::string url = "https://browser.tavrix.example.com/?from=installer&x='$(id)'";
  EXPECT_TRUE(runner.OpenUrl(url));
  EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{url}));
}

TEST_F(SystemActionsTest, RefusedUrlOrMissingOpenerStartsNothing) {
  const base::FilePath record = dir_.path() / "opened";
  tavrix_test::LogCapture log;
  SystemDialogActionRunner runner;
  // PATH holds only the still-empty temporary directory here, so the opener search fails before
  // anything starts.
  EXPECT_FALSE(runner.OpenUrl("https://example.com/"));  // no xdg-open in PATH
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "No URL opener (xdg-open) found to open https://example.com/");

  WriteRecorder(dir_.path() / "xdg-open", record);
  log.Clear();
  EXPECT_FALSE(runner.OpenUrl("file:///etc/passwd"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].function, "lite_installer::SystemDialogActionRunner::OpenUrl");
  EXPECT_EQ(log.lines()[0].text, "Refused to open a URL that is not a web address: file:///etc/passwd");
  // The pause gives a wrongly started detached program time to write its record before the test
  // checks that the record is absent.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(base::PathExists(record));
}

TEST_F(SystemActionsTest, DevelopmentOverrideNamesTheOpener) {
  const base::FilePath record = dir_.path() / "opened";
  WriteRecorder(dir_.path() / "my-opener", record);
  SystemDialogActionRunner runner;
  {
    // An override that names a missing file yields no opener, so OpenUrl returns false without
    // starting anything.
    ScopedEnv missing("TAVRIX_DEV_URL_OPENER", (dir_.path() / "no-such-opener").string());
    EXPECT_FALSE(runner.OpenUrl("https://example.com/"));
  }
  ScopedEnv opener("TAVRIX_DEV_URL_OPENER", (dir_.path() / "my-opener").string());
  EXPECT_TRUE(runner.OpenUrl("https://example.com/feedback/?from=installer"));
  EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{"https://example.com/feedback/?from=installer"}));
}

TEST(StartBrowserTest, RunsBrowserExeOfTheUsersInstallationThroughThePeRunner) {
  tavrix_test::ScopedUserEnvironment user;
  const base::FilePath record = user.dir() / "started";
  WriteRecorder(user.dir() / "pe-runner", record);
  // The fake runner records its arguments, so a successful start shows up as the browser path
  // being its only argument.
  ScopedEnv runner_env("TAVRIX_PE_RUNNER", (user.dir() / "pe-runner").string());

  SystemDialogActionRunner runner;
  tavrix_test::LogCapture log;
  EXPECT_FALSE(runner.StartInstalledBrowser());  // nothing installed
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "No installed browser found");

  // The directories and the product key's pv and UninstallString values register a user-level
  // installation; the expected message below shows browser.exe is then looked for directly in app.
  const base::FilePath app = user.dir() / "app";
  ASSERT_TRUE(base::CreateDirectories(app / "3.14.0.159" / "Installer"));
  platform::RegistryKey key;
  ASSERT_EQ(key.Create(platform::RegistryRoot::kCurrentUser, GetProductKeyPath(),
                       platform::kRegKeyWrite | platform::kRegKeyWow64_32Key),
            platform::RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"pv", std::u16string(u"3.14.0.159")), platform::RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"UninstallString", base::PathToUTF16(app / "3.14.0.159" / "Installer" / "setup.exe")),
            platform::RegistryStatus::kOk);

  log.Clear();
  EXPECT_FALSE(runner.StartInstalledBrowser());  // the installation lacks its program
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "No browser program at " + (app / "browser.exe").string());

  // Only a regular file is checked for, and the fake runner never reads it, so any content works.
  std::ofstream(app / "browser.exe") << "MZ";
  {
    // Pointing the runner override at a missing file shows the runner is checked after the browser
    // and before anything starts.
    ScopedEnv missing_runner("TAVRIX_PE_RUNNER", (user.dir() / "no-such-runner").string());
    log.Clear();
    EXPECT_FALSE(runner.StartInstalledBrowser());
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0].rfind("No program runner ", 0), 0u) << log.texts()[0];
  }

  EXPECT_TRUE(runner.StartInstalledBrowser());
  EXPECT_EQ(WaitForRecord(record), (std::vector<std::string>{(app / "browser.exe").string()}));
}

TEST(RunDialogActionTest, DispatchesByType) {
  tavrix_test::RecordingActions actions;
  // A default-constructed action reaches neither fake method, as the counts checked below show.
  EXPECT_TRUE(RunDialogAction({}, actions));
  EXPECT_TRUE(RunDialogAction({DialogActionType::kOpenUrl, "https://a.example/"}, actions));
  EXPECT_TRUE(RunDialogAction({DialogActionType::kStartInstalledBrowser, {}}, actions));
  EXPECT_EQ(actions.opened, (std::vector<std::string>{"https://a.example/"}));
  EXPECT_EQ(actions.browser_starts, 1);
}

}  // namespace
}  // namespace lite_installer
