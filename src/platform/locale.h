// The user's region and UI language.
//
//   GetUserGeoIso2Code         GetUserGeoID(GEOCLASS_NATION) + GetGeoInfoW(GEO_ISO2)
//   GetUserDefaultUILanguage   GetUserDefaultUILanguage
//
// Both are read on every call (nothing is cached).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct LocaleName {
  std::string language;   // lower case, e.g. "uk"; empty when none
  std::string territory;  // as written, e.g. "UA"; empty when none
  std::string modifier;   // e.g. "cyrillic"; empty when none
};

// Splits a locale name; the codeset is dropped.
LocaleName ParseLocaleName(std::string_view name);
// The locale name in effect for messages (see above); empty when none.
std::string GetUserLocaleName();

// The user's region as two upper-case ASCII letters (ISO 3166-1 alpha-2);
// empty when the locale names no territory or one that is not two letters
// (e.g. the UN M.49 code "419").
std::string GetUserGeoIso2Code();

// The system's language id of the user's UI language: the id of the
// language pack that serves the locale's language (and territory where
// the system has distinct packs: pt_BR / pt_PT, zh_CN / zh_TW, en_US /
// en_GB, ...). 1033 (English, United States) when the locale names no
// language; 0 for a language with no known id.
uint16_t GetUserDefaultUILanguage();
// The same mapping for a given locale.
uint16_t LanguageIdForLocale(const LocaleName& locale);

}  // namespace platform
