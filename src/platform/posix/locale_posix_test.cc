// The user's region and UI language as the locale names them.
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scoped_environment.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

// The three variables, in the order they are consulted.
struct LocaleEnvironment {
  // Members are built in declaration order; each sets or unsets one variable for as long as this
  // object lives, and a nullopt argument means unset.
  LocaleEnvironment(std::optional<std::string> lc_all, std::optional<std::string> lc_messages,
                    std::optional<std::string> lang)
      : all("LC_ALL", std::move(lc_all)),
        messages("LC_MESSAGES", std::move(lc_messages)),
        lang("LANG", std::move(lang)) {}
  ScopedEnvironment all;
  ScopedEnvironment messages;
  ScopedEnvironment lang;
};

TEST(LocaleTest, TheFirstSetVariableNamesTheLocale) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    const char* region;
    uint16_t language;
  };
  // "es_419" finds no "MX" row match and falls to the catch-all "es" row, while its region stays
  // empty; "kk" has no territory at all.
  const Case cases[] = {
      {"uk_UA.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8", "UA", 1058},
      {std::nullopt, "ru_RU.UTF-8", "de_DE.UTF-8", "RU", 1049},
      {"", "", "tr_TR.UTF-8", "TR", 1055},  // empty counts as unset
      {std::nullopt, std::nullopt, "pt_BR", "BR", 1046},
      {std::nullopt, std::nullopt, std::nullopt, "", 1033},
      {std::nullopt, std::nullopt, "C.UTF-8", "", 1033},
      {std::nullopt, std::nullopt, "POSIX", "", 1033},
      {std::nullopt, std::nullopt, "es_419.UTF-8", "", 3082},  // a region that is no country code
      {std::nullopt, std::nullopt, "de_at.UTF-8", "AT", 1031},
      {std::nullopt, std::nullopt, "kk", "", 1087},
  };
  for (const Case& c : cases) {
    // Unset variables show as "-" so a failing case can be told apart from one with empty values.
    SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_messages.value_or("-") + " " + c.lang.value_or("-"));
    LocaleEnvironment environment(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(GetUserGeoIso2Code(), c.region);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.language);
  }
}

// These cases call the parser and the table lookup directly, so the environment plays no part.
// "pt_PT@euro" matches the "PT" row because that row takes any modifier, "DE_DE" matches because
// the language is lowercased, and "uz_UZ@cyrillic" reaches the modifier row before the catch-all
// one.
TEST(LocaleTest, LanguageIdsFollowTheSystemsLanguagePacks) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  const Case cases[] = {
      {"zh_TW.UTF-8", 1028},
      {"zh_HK", 1028},
      {"zh_CN.GB18030", 2052},
      {"zh", 2052},
      {"pt_PT@euro", 2070},
      {"pt_BR.UTF-8", 1046},
      {"en_US.UTF-8", 1033},
      {"en_GB.UTF-8", 2057},
      {"uz_UZ.UTF-8", 1091},
      {"uz_UZ@cyrillic", 2115},
      {"cs_CZ.UTF-8", 1029},
      {"ja_JP.eucJP", 1041},
      {"DE_DE", 1031},
      {"xx_YY", 0},
      {"", 1033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LanguageIdForLocale(ParseLocaleName(c.locale)), c.id);
  }
}

TEST(LocaleTest, ParsesEveryPartOfALocaleName) {
  // Mixed case in the language, a codeset and a modifier all at once; only the modifier "latin"
  // selects the Serbian row that gives 9242.
  const LocaleName name = ParseLocaleName("Sr_RS.UTF-8@latin");
  EXPECT_EQ(name.language, "sr");
  EXPECT_EQ(name.territory, "RS");
  EXPECT_EQ(name.modifier, "latin");
  EXPECT_EQ(LanguageIdForLocale(name), 9242);
}

}  // namespace
}  // namespace platform
