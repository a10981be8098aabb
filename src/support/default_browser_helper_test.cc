// The default-browser helper: the release rules as tables, and the probe
// through real child processes (copies of this test program that answer,
// crash, hang or say something unexpected, and the built installer itself).
#include "support/default_browser_helper.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/exit_code.h"
#include "support/install_details.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace installer::win10_default_browser {
namespace {

constexpr char kSafeCheckFn[] =
    "installer::win10_default_browser::(anonymous namespace)::IsInternalInterfaceAvailableSafeCheck";

TEST(DefaultBrowserRulesTest, KnownGoodWin10Builds) {
  struct Case {
    uint32_t build, ubr;
    bool good;
  } cases[] = {
      {17134, 319, true}, {17134, 318, false}, {17134, 0, false}, {17133, 9999, false}, {17703, 0, false},
      {17704, 0, true},   {19045, 0, true},    {22631, 1, true},  {7601, 0, false},     {16299, 999, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsKnownGoodWin10Build(platform::WindowsRelease{10, 0, c.build, c.ubr}), c.good)
        << c.build << "." << c.ubr;
  }
}

int g_probes = 0;
bool g_probe_answer = false;
bool CountingProbe() {
  ++g_probes;
  return g_probe_answer;
}

TEST(DefaultBrowserRulesTest, CanSetDefaultBrowserAsksTheChildOnlyWhenNeeded) {
  struct Case {
    const char* what;
    int index;
    platform::WindowsRelease release;
    bool probe_answer;
    bool expected;
    int probes;
  } cases[] = {
      {"Windows 7", 4, {6, 1, 7601, 0}, false, true, 0},
      {"XP", 1, {5, 1, 2600, 0}, false, true, 0},
      {"Windows 8", 5, {6, 2, 9200, 0}, true, false, 0},
      {"Windows 8.1", 6, {6, 3, 9600, 0}, true, false, 0},
      {"1803 with a good revision", 12, {10, 0, 17134, 319}, false, true, 0},
      {"1803 with an old revision, probe yes", 12, {10, 0, 17134, 318}, true, true, 1},
      {"1803 with an old revision, probe no", 12, {10, 0, 17134, 318}, false, false, 1},
      {"1709", 11, {10, 0, 16299, 0}, false, false, 1},
      {"22H2", 20, {10, 0, 19045, 5247}, false, true, 0},
  };
  for (const Case& c : cases) {
    g_probes = 0;
    g_probe_answer = c.probe_answer;
    EXPECT_EQ(CanSetDefaultBrowserFor(c.index, c.release, &CountingProbe), c.expected) << c.what;
    EXPECT_EQ(g_probes, c.probes) << c.what;
  }
}

// The probe command as the installer answers it, run in a copy of this
// program: the child's command line carries "--check-the-interface".
TAVRIX_TEST_CHILD(CheckTheInterface) {
  int exit_code = 0;
  if (!HandleCheckTheInterfaceCommand(&exit_code)) return 99;
  return exit_code;
}
TAVRIX_TEST_CHILD(CheckTheInterfaceCrash) {
  signal(SIGABRT, SIG_DFL);
  abort();
}
TAVRIX_TEST_CHILD(CheckTheInterfaceHang) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
TAVRIX_TEST_CHILD(CheckTheInterfaceExitZero) { return 0; }

class InterfaceCheckChildTest : public testing::Test {
 protected:
  static InterfaceCheckChild TestChild(const std::string& name, const std::string& answer = "") {
    InterfaceCheckChild child;
    child.program = platform::GetOwnExecutablePath();
    child.leading_args = {"--tavrix-test-child=" + name};
    if (!answer.empty()) child.environment["TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE"] = answer;
    return child;
  }

  void ExpectOneLine(int severity, const std::string& text) {
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].severity, severity);
    EXPECT_EQ(records()[0].function, kSafeCheckFn);
    EXPECT_EQ(records()[0].text.substr(0, text.size()), text);
    // The error variant appends the system error text; the INFO line not.
    if (severity == corupdater::LOG_ERROR) {
      EXPECT_EQ(records()[0].text.substr(text.size(), 3), " - ") << records()[0].text;
    } else {
      EXPECT_EQ(records()[0].text, text);
    }
  }

  // The log lines so far.
  std::vector<tavrix_test::CapturedLine> records() const { return log_.lines(); }

  tavrix_test::LogCapture log_;
};

TEST_F(InterfaceCheckChildTest, ChildAnsweringAvailable) {
  EXPECT_TRUE(RunInterfaceCheckChild(TestChild("CheckTheInterface", "available")));
  ExpectOneLine(corupdater::LOG_INFO,
                "Successfuly checked Win10 internal interface availability: availability: 1");
}

TEST_F(InterfaceCheckChildTest, ChildAnsweringNotAvailable) {
  EXPECT_FALSE(RunInterfaceCheckChild(TestChild("CheckTheInterface", "unavailable")));
  ExpectOneLine(corupdater::LOG_INFO,
                "Successfuly checked Win10 internal interface availability: availability: 0");
}

TEST_F(InterfaceCheckChildTest, CrashingChildReadsAsNegativeCode) {
  EXPECT_FALSE(RunInterfaceCheckChild(TestChild("CheckTheInterfaceCrash")));
  ExpectOneLine(corupdater::LOG_ERROR, "Failed to check Win10 internal interface availability, ret code: " +
                                           std::to_string(-SIGABRT) + ", installer crashed");
}

TEST_F(InterfaceCheckChildTest, HungChildIsKilled) {
  InterfaceCheckChild child = TestChild("CheckTheInterfaceHang");
  child.timeout_ms = 100;  // the seam: the real limit is 3 seconds
  EXPECT_FALSE(RunInterfaceCheckChild(child));
  ExpectOneLine(corupdater::LOG_ERROR,
                "Failed to check Win10 internal interface availability,  installer was terminated by timeout.");
}

TEST_F(InterfaceCheckChildTest, UnexpectedExitCode) {
  EXPECT_FALSE(RunInterfaceCheckChild(TestChild("CheckTheInterfaceExitZero")));
  ExpectOneLine(corupdater::LOG_ERROR, "Failed to check Win10 internal interface availability, unknown ret code: 0");
}

TEST_F(InterfaceCheckChildTest, MissingProgram) {
  tavrix_test::ScopedTempDir dir;
  InterfaceCheckChild child;
  child.program = dir.path() / "gone";
  EXPECT_FALSE(RunInterfaceCheckChild(child));
  ExpectOneLine(corupdater::LOG_ERROR,
                "Failed to check Win10 internal interface availability: can't get installer exe path.");
}

TEST_F(InterfaceCheckChildTest, ProgramThatCannotStart) {
  tavrix_test::ScopedTempDir dir;
  InterfaceCheckChild child;
  child.program = dir.path() / "not executable";
  ASSERT_TRUE(base::WriteFileAtomically(child.program, "data"));
  EXPECT_FALSE(RunInterfaceCheckChild(child));
  ExpectOneLine(corupdater::LOG_ERROR, "Failed to check Win10 internal interface availability: can't run installer: \"" +
                                           child.program.string() + "\" --check-the-interface");
}

TEST_F(InterfaceCheckChildTest, TheBuiltInstallerAnswersTheProbe) {
  tavrix_test::ScopedTempDir temp;
  for (const char* answer : {"available", "unavailable"}) {
    log_.Clear();
    InterfaceCheckChild child;
    child.program = tavrix_test::BuiltProgram("tavrix-lite-installer");
    child.environment = {{"TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", answer}, {"TMPDIR", temp.path().string()}};
    EXPECT_EQ(RunInterfaceCheckChild(child), std::string(answer) == "available") << answer;
    ExpectOneLine(corupdater::LOG_INFO, std::string("Successfuly checked Win10 internal interface availability: "
                                                    "availability: ") +
                                            (std::string(answer) == "available" ? "1" : "0"));
  }
  // The installer itself exits with 700 / 701 (low byte as POSIX keeps it).
  tavrix_test::RunResult run = tavrix_test::RunProgram(
      {tavrix_test::BuiltProgram("tavrix-lite-installer").string(), "--check-the-interface"},
      {{"TAVRIX_DEV_DEFAULT_BROWSER_INTERFACE", "unavailable"}, {"TMPDIR", temp.path().string()}});
  EXPECT_TRUE(platform::SameExitCode(run.exit_code, kInterfaceNotAvailableExitCode)) << run.exit_code << run.output;
}

TEST(DefaultBrowserHelperTest, WithoutTheSwitchNothingIsHandled) {
  int exit_code = 12345;
  EXPECT_FALSE(HandleCheckTheInterfaceCommand(&exit_code));
  EXPECT_EQ(exit_code, 12345);
}

TEST(DefaultBrowserHelperTest, TheDefaultReleaseIsKnownGood) {
  // The port's documented release (10.0.19045) needs no probe at all.
  if (getenv("TAVRIX_DEV_WINDOWS_VERSION")) GTEST_SKIP() << "release overridden";
  EXPECT_TRUE(IsKnownGoodWin10Build());
  EXPECT_TRUE(CanSetDefaultBrowser());
}

TEST(InstallDetailsTest, NamesAndPaths) {
  const InstallDetails& details = InstallDetails::Get();
  EXPECT_EQ(&details, &InstallDetails::Get());
  EXPECT_EQ(details.mode_suffix(), u"");
  EXPECT_EQ(details.company_name(), u"Tavrix");
  EXPECT_EQ(details.product_name(), u"TavrixBrowser");
  EXPECT_EQ(details.message_window_class(), u"TavrixBrowser_MessageWindow");
  EXPECT_EQ(GetProductPathName(), base::FilePath("Tavrix") / "TavrixBrowser");
  EXPECT_EQ(GetProductPathName(true), base::FilePath("Tavrix") / "TavrixBrowser");
}

}  // namespace
}  // namespace installer::win10_default_browser
