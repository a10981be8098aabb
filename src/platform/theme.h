// The desktop's preference for light or dark applications.
//
// On the installer's own system this is the DWORD "AppsUseLightTheme" under
// HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Themes\Personalize":
// 0 reads as dark, 1 or more as light, a missing or unreadable value as
// unknown.
//
// On this platform the same fact comes from the desktop, first answer wins:
//   1. TAVRIX_DEV_APPS_THEME ("dark" or "light"; the development override
//      that tests use; any other value counts as unknown);
//   2. $GTK_THEME, the user's explicit theme for GTK applications: a theme
//      whose variant is dark ("Adwaita:dark", "Adwaita-dark") reads as dark,
//      any other non-empty value as light;
//   3. GNOME's "color-scheme" setting, read with
//      `gsettings get org.gnome.desktop.interface color-scheme` when
//      gsettings is installed: 'prefer-dark' is dark, 'prefer-light' light,
//      'default' (no preference) goes on to the next source. The program
//      gets one second; one short-lived process is the whole cost;
//   4. "gtk-application-prefer-dark-theme" in the [Settings] group of
//      $XDG_CONFIG_HOME/gtk-4.0/settings.ini, then of gtk-3.0/settings.ini
//      (XDG_CONFIG_HOME defaults to ~/.config): 1 or true is dark, 0 or
//      false light;
//   5. otherwise unknown.
#pragma once

namespace platform {

enum class AppsTheme { kUnknown, kLight, kDark };

AppsTheme GetAppsThemePreference();

}  // namespace platform
