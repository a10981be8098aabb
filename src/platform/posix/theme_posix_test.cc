// The desktop's light/dark preference: each source in its order, with a
// fake gsettings program and real settings files.
#include "platform/theme.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using platform::AppsTheme;
using tavrix_test::ScopedEnvironment;

// Creates the parent directories first, because the temporary directory starts empty. Mode 0755
// lets the PATH search's X_OK test find a fake gsettings.
void WriteText(const base::FilePath& path, const std::string& text, bool executable = false) {
  base::CreateDirectories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) chmod(path.c_str(), 0755);
}

// Each test starts with the override and GTK_THEME unset, PATH holding only dir_/bin, so no
// gsettings exists until FakeGsettings writes one, and XDG_CONFIG_HOME on an empty dir_/config.
// dir_ is declared before the environment members, so its path exists when their initializers use
// it.
class ThemeTest : public ::testing::Test {
 protected:
  ThemeTest()
      : dev_("TAVRIX_DEV_APPS_THEME", std::nullopt),
        gtk_("GTK_THEME", std::nullopt),
        path_("PATH", (dir_.path() / "bin").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {
    base::CreateDirectories(dir_.path() / "bin");
  }

  // Any arguments other than the exact color-scheme query make the script exit 9, which the reader
  // treats as failure. echo's trailing newline is trimmed by the reader.
  void FakeGsettings(const std::string& answer, int exit_code = 0) {
    WriteText(dir_.path() / "bin" / "gsettings",
              "#!/bin/sh\n[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] || exit 9\necho \"" + answer +
                  "\"\nexit " + std::to_string(exit_code) + "\n",
              true);
  }
  void GtkSettings(const std::string& version, const std::string& text) {
    WriteText(dir_.path() / "config" / version / "settings.ini", text);
  }

  tavrix_test::ScopedTempDir dir_;
  ScopedEnvironment dev_, gtk_, path_, config_;
};

// A dark key in a group other than [Settings] is ignored.
TEST_F(ThemeTest, NothingKnownIsUnknown) {
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kUnknown);
  GtkSettings("gtk-3.0", "[Other]\ngtk-application-prefer-dark-theme=1\n");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kUnknown);
}

TEST_F(ThemeTest, GtkSettingsFilesAnswerWhenNothingElseDoes) {
  struct Case {
    const char* gtk3;
    const char* gtk4;
    AppsTheme expected;
  };
  // Covers whitespace around key and value, other keys before the one read, the gtk-4.0 file
  // winning over gtk-3.0, and an unrecognised value giving unknown.
  const Case cases[] = {
      {"[Settings]\ngtk-application-prefer-dark-theme=1\n", nullptr, AppsTheme::kDark},
      {"[Settings]\n  gtk-application-prefer-dark-theme = true  \n", nullptr, AppsTheme::kDark},
      {"[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n", nullptr, AppsTheme::kLight},
      {"[Settings]\ngtk-application-prefer-dark-theme=1\n", "[Settings]\ngtk-application-prefer-dark-theme=false\n",
       AppsTheme::kLight},
      {"[Settings]\ngtk-application-prefer-dark-theme=maybe\n", nullptr, AppsTheme::kUnknown},
  };
  for (const Case& c : cases) {
    // Wiped each round so that an earlier case's files cannot answer for this one.
    base::DeletePathRecursively(dir_.path() / "config");
    if (c.gtk3) GtkSettings("gtk-3.0", c.gtk3);
    if (c.gtk4) GtkSettings("gtk-4.0", c.gtk4);
    EXPECT_EQ(platform::GetAppsThemePreference(), c.expected) << c.gtk3;
  }
}

TEST_F(ThemeTest, GnomeColorSchemeComesBeforeTheSettingsFiles) {
  GtkSettings("gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
  FakeGsettings("'prefer-light'");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kLight);
  FakeGsettings("'prefer-dark'");
  // With the files gone, only gsettings can answer dark.
  base::DeletePathRecursively(dir_.path() / "config");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kDark);
  // No preference, or a failing gsettings: the settings file decides.
  GtkSettings("gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
  FakeGsettings("'default'");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kDark);
  // A nonzero exit discards the answer, so the settings file decides.
  FakeGsettings("'prefer-light'", 1);
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kDark);
}

TEST_F(ThemeTest, GtkThemeAndTheDevelopmentOverrideComeFirst) {
  FakeGsettings("'prefer-light'");
  // The suffix test runs on the lowercased value, so ":DARK" counts.
  for (const char* theme : {"Adwaita:dark", "Adwaita-dark", "HighContrast:DARK"}) {
    ScopedEnvironment gtk("GTK_THEME", theme);
    EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kDark) << theme;
  }
  {
    // A theme name with no dark variant reads as light, even though gsettings says dark.
    ScopedEnvironment gtk("GTK_THEME", "Adwaita");
    FakeGsettings("'prefer-dark'");
    EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kLight);
    ScopedEnvironment dev("TAVRIX_DEV_APPS_THEME", "dark");
    EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kDark);
  }
  ScopedEnvironment light("TAVRIX_DEV_APPS_THEME", "light");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kLight);
  // This scope overrides the one above it. An unrecognised override gives unknown instead of
  // falling through to gsettings, which would say dark.
  ScopedEnvironment other("TAVRIX_DEV_APPS_THEME", "purple");
  EXPECT_EQ(platform::GetAppsThemePreference(), AppsTheme::kUnknown);
}

}  // namespace
