// On Linux both come from the user's locale: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and non-empty, in the form
// language[_territory][.codeset][@modifier] ("uk_UA.UTF-8"). They are read
// on every call (nothing is cached). "C", "POSIX" and an unset locale name
// no language and no region.

#include "platform/locale.h"

#include <stdlib.h>

#include <array>

namespace platform {

namespace {

// These work on ASCII only and ignore the process locale; the letter cases are exactly 32 apart,
// so 'A' + 32 gives 'a'.
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Rows are tried in table order and the first match wins, so a row with a territory or modifier
// must come before the catch-all row for its language.
struct LanguageEntry {
  const char* language;
  const char* territory;  // nullptr: any territory
  const char* modifier;   // nullptr: any modifier
  uint16_t id;
};

// The system's display-language packs, most specific rows first.
constexpr std::array<LanguageEntry, 62> kLanguages = {{
    {"zh", "TW", nullptr, 1028},       {"zh", "HK", nullptr, 1028},    {"zh", "MO", nullptr, 1028},
    {"zh", nullptr, nullptr, 2052},    {"pt", "PT", nullptr, 2070},    {"pt", nullptr, nullptr, 1046},
    {"en", "GB", nullptr, 2057},       {"en", nullptr, nullptr, 1033}, {"es", "MX", nullptr, 2058},
    {"es", nullptr, nullptr, 3082},    {"fr", "CA", nullptr, 3084},    {"fr", nullptr, nullptr, 1036},
    {"uz", nullptr, "cyrillic", 2115}, {"uz", nullptr, nullptr, 1091}, {"sr", nullptr, "latin", 9242},
    {"sr", nullptr, nullptr, 10266},   {"ar", nullptr, nullptr, 1025}, {"bg", nullptr, nullptr, 1026},
    {"ca", nullptr, nullptr, 1027},    {"cs", nullptr, nullptr, 1029}, {"da", nullptr, nullptr, 1030},
    {"de", nullptr, nullptr, 1031},    {"el", nullptr, nullptr, 1032}, {"fi", nullptr, nullptr, 1035},
    {"he", nullptr, nullptr, 1037},    {"hu", nullptr, nullptr, 1038}, {"is", nullptr, nullptr, 1039},
    {"it", nullptr, nullptr, 1040},    {"ja", nullptr, nullptr, 1041}, {"ko", nullptr, nullptr, 1042},
    {"nl", nullptr, nullptr, 1043},    {"nb", nullptr, nullptr, 1044}, {"no", nullptr, nullptr, 1044},
    {"pl", nullptr, nullptr, 1045},    {"ro", nullptr, nullptr, 1048}, {"ru", nullptr, nullptr, 1049},
    {"hr", nullptr, nullptr, 1050},    {"sk", nullptr, nullptr, 1051}, {"sq", nullptr, nullptr, 1052},
    {"sv", nullptr, nullptr, 1053},    {"th", nullptr, nullptr, 1054}, {"tr", nullptr, nullptr, 1055},
    {"ur", nullptr, nullptr, 1056},    {"id", nullptr, nullptr, 1057}, {"uk", nullptr, nullptr, 1058},
    {"be", nullptr, nullptr, 1059},    {"sl", nullptr, nullptr, 1060}, {"et", nullptr, nullptr, 1061},
    {"lv", nullptr, nullptr, 1062},    {"lt", nullptr, nullptr, 1063}, {"fa", nullptr, nullptr, 1065},
    {"vi", nullptr, nullptr, 1066},    {"hy", nullptr, nullptr, 1067}, {"az", nullptr, nullptr, 1068},
    {"eu", nullptr, nullptr, 1069},    {"mk", nullptr, nullptr, 1071}, {"ka", nullptr, nullptr, 1079},
    {"hi", nullptr, nullptr, 1081},    {"ms", nullptr, nullptr, 1086}, {"kk", nullptr, nullptr, 1087},
    {"ky", nullptr, nullptr, 1088},    {"gl", nullptr, nullptr, 1110},
}};

}  // namespace

// The '@' modifier is cut off first, because cutting at '.' first would drop it:
// "Sr_RS.UTF-8@latin" gives modifier "latin", then "Sr_RS", then language "sr" and territory "RS".
// Only the language is lowercased; territory and modifier keep their case.
LocaleName ParseLocaleName(std::string_view name) {
  LocaleName result;
  if (name == "C" || name == "POSIX" || name.starts_with("C.")) return result;
  const size_t at = name.find('@');
  if (at != std::string_view::npos) {
    result.modifier = std::string(name.substr(at + 1));
    name = name.substr(0, at);
  }
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  const size_t underscore = name.find('_');
  // With no '_', substr(0, npos) takes the whole rest, so "kk" yields language "kk" and an empty
  // territory.
  std::string_view language = name.substr(0, underscore);
  if (underscore != std::string_view::npos) result.territory = std::string(name.substr(underscore + 1));
  for (char c : language) result.language.push_back(ToLower(c));
  return result;
}

std::string GetUserLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    // An empty value is skipped like an unset one, so LANG is still used when LC_ALL is "".
    if (value && *value) return value;
  }
  return {};
}

std::string GetUserGeoIso2Code() {
  const std::string territory = ParseLocaleName(GetUserLocaleName()).territory;
  // Only exactly two ASCII letters count as a country code: "419" from "es_419" gives an empty
  // result, while "at" becomes "AT".
  if (territory.size() != 2 || !IsAsciiLetter(territory[0]) || !IsAsciiLetter(territory[1])) return {};
  return {ToUpper(territory[0]), ToUpper(territory[1])};
}

uint16_t LanguageIdForLocale(const LocaleName& locale) {
  // An empty language, from "C", "POSIX" or an unset locale, gives the table's value for "en"
  // without a territory.
  if (locale.language.empty()) return 1033;
  std::string territory;
  // The table's territories are uppercase, so "de_at" still compares as "AT". The modifier is
  // compared exactly as parsed, so its case matters.
  for (char c : locale.territory) territory.push_back(ToUpper(c));
  for (const LanguageEntry& entry : kLanguages) {
    if (locale.language != entry.language) continue;
    if (entry.territory && territory != entry.territory) continue;
    if (entry.modifier && locale.modifier != entry.modifier) continue;
    return entry.id;
  }
  // A language missing from the table gives 0, unlike an empty language, which gives 1033.
  return 0;
}

uint16_t GetUserDefaultUILanguage() { return LanguageIdForLocale(ParseLocaleName(GetUserLocaleName())); }

}  // namespace platform
