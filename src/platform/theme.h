// The desktop's preference for light or dark applications.
//
// On the installer's own system this is the DWORD "AppsUseLightTheme" under
// HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Themes\Personalize":
// 0 reads as dark, 1 or more as light, a missing or unreadable value as
// unknown.
#pragma once

namespace platform {

enum class AppsTheme { kUnknown, kLight, kDark };

AppsTheme GetAppsThemePreference();

}  // namespace platform
