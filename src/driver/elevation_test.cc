// The elevated copy on its own: the shared values it adds to its setup
// command line, and a copy whose master cannot be known.
#include "driver/elevation.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/exit_code.h"
#include "tests/support/installer_environment.h"
#include "tests/support/test_support.h"

namespace {

using lite_installer::CommandLine;

TEST(ApplyDelayedParamsTest, TheSharedValuesCompleteTheSetupCommandLine) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath icon = dir.path() / "website.ico";
  ASSERT_TRUE(base::WriteFileAtomically(icon, "ico"));

  SharedInstallState state{};
  StoreSharedString(state.browser_arc_path, u"/tmp/qz1.tmp");
  StoreSharedString(state.installer_data_path, u"/tmp/master_preferences");
  StoreSharedString(state.clids_file_path, u"/tmp/clids.xml");
  StoreSharedString(state.tavrix_website_icon_file_path, base::PathToUTF16(icon));
  StoreSharedString(state.brand_package_path, u"/tmp/brand.cab");
  StoreSharedString(state.partner_package_path, u"/tmp/partner.cab");
  StoreSharedString(state.partner_package_override_path, u"/tmp/override.cab");
  StoreSharedString(state.histogram_full_time, u"1340");
  StoreSharedString(state.histogram_download_time, u"7");
  state.send_statistics = 1;
  state.make_default = 1;
  state.install_zupin = 0;

  CommandLine setup = CommandLine::FromString(u"fake_browser_arc --progress-window=0 --send-statistics");
  lite_installer::ApplyDelayedParams(state, &setup);
  EXPECT_EQ(setup.program(), u"/tmp/qz1.tmp");
  const CommandLine::SwitchMap expected = {
      {"brand-package", u"/tmp/brand.cab"},
      {"clids-file", u"/tmp/clids.xml"},
      {"disablezupin", u""},
      {"histogram-download-time", u"7"},
      {"install-start-time-no-uac", u"1340"},
      {"installerdata", u"/tmp/master_preferences"},
      {"make-browser-default-after-import", u""},
      {"override-partner-package", u"/tmp/override.cab"},
      {"partner-package", u"/tmp/partner.cab"},
      {"progress-window", u"0"},
      {"send-statistics", u""},
      {"tavrix-website-icon-file", base::PathToUTF16(icon)},
  };
  EXPECT_EQ(setup.switches(), expected);
}

// An empty block changes only what is always set or removed; an icon file
// that is empty (or missing) is not handed on.
TEST(ApplyDelayedParamsTest, EmptyValuesAreLeftOut) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath icon = dir.path() / "website.ico";
  ASSERT_TRUE(base::WriteFileAtomically(icon, ""));
  SharedInstallState state{};
  StoreSharedString(state.tavrix_website_icon_file_path, base::PathToUTF16(icon));
  state.install_zupin = 1;
  CommandLine setup =
      CommandLine::FromString(u"fake_browser_arc --send-statistics --disablezupin --make-browser-default-after-import");
  lite_installer::ApplyDelayedParams(state, &setup);
  EXPECT_EQ(setup.program(), u"fake_browser_arc");
  const CommandLine::SwitchMap expected = {{"histogram-download-time", u""}};
  EXPECT_EQ(setup.switches(), expected);
}

// A master id that is no number: one error line, no master to wait for, so
// the wait fails at once (WAIT_FAILED) and the copy ends -1.
TEST(ElevatedCopyTest, ASuspiciousMasterIdFailsTheWaitAtOnce) {
  tavrix_test::InstallerEnvironment env("elevated-copy");
  tavrix_test::RunResult result =
      env.Run({"--run-as-admin", "--parent-installer-process-id=12ab", "--setup-cmd-line=fake_browser_arc"});
  EXPECT_EQ(result.exit_code, platform::ExitStatusByte(-1)) << result.output;
  tavrix_test::ExpectInOrder(env.Log(), {"Suspicious process id=12ab", "Start installer as admin",
                                         "Installer started as admin has been unexpectedly synced, wr=4294967295"});
  EXPECT_EQ(env.Log().find("Lite installer mode."), std::string::npos);
}

}  // namespace
