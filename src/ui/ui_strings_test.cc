#include "ui/ui_strings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

TEST(UiStringsTest, LookupIsByExactLanguageWithoutFallback) {
  tavrix_test::ResourceRows rows;
  rows.Add(platform::kResourceTypeString, 415, "Install", 1033);
  rows.Add(platform::kResourceTypeString, 415, "Установить", 1049);
  rows.Add(platform::kResourceTypeString, 416, "Close", 1033);
  platform::ScopedResourceTableForTesting table(rows.rows());

  struct Case {
    int id;
    uint16_t language;
    std::u16string expected;
  };
  const Case cases[] = {
      {415, 1033, u"Install"},
      {415, 1049, u"Установить"},
      {416, 1049, u""},          // the language lacks the id
      {415, 1050, u""},          // a language the table lacks
      {415, 0, u""},             // neutral is not a fallback
      {476, 1033, u""},          // an id the table lacks
      {415 + 65536, 1033, u""},  // beyond the 16-bit ids: never wraps onto 415
      {-1, 1033, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadUiString(c.id, c.language), c.expected) << c.id << "/" << c.language;

  EXPECT_EQ(LoadUiStringOrEnglish(416, 1049), u"Close");
  EXPECT_EQ(LoadUiStringOrEnglish(415, 1049), u"Установить");
  EXPECT_EQ(LoadUiStringOrEnglish(476, 1049), u"");
}

TEST(UiStringsTest, IdSetIs400To510WithoutTheTwoUnusedIds) {
  int count = 0;
  for (int id = 390; id <= 520; ++id) count += IsUiStringId(id) ? 1 : 0;
  EXPECT_EQ(count, 109);
  EXPECT_FALSE(IsUiStringId(476));
  EXPECT_FALSE(IsUiStringId(478));
  EXPECT_TRUE(IsUiStringId(400));
  EXPECT_TRUE(IsUiStringId(510));
}

// The program's own table: every language holds exactly the 109 ids, none
// empty; 476 and 478 are absent everywhere.
TEST(UiStringsTest, BuiltTableHoldsEveryIdInEveryLanguage) {
  for (uint16_t language : kUiLanguageIds) {
    std::vector<int> missing;
    for (int id = kFirstUiStringId; id <= kLastUiStringId; ++id) {
      if (IsUiStringId(id) && LoadUiString(id, language).empty()) missing.push_back(id);
    }
    EXPECT_TRUE(missing.empty()) << "language " << language << " lacks " << missing.size() << " ids, first "
                                 << (missing.empty() ? 0 : missing.front());
    EXPECT_EQ(LoadUiString(476, language), u"") << language;
    EXPECT_EQ(LoadUiString(478, language), u"") << language;
  }
  EXPECT_EQ(LoadUiString(415, 1050), u"");  // Croatian is not a table language
}

TEST(UiStringsTest, EnglishTextsOfTheMessageBoxesAndDialogs) {
  const std::pair<int, std::u16string> cases[] = {
      {400, u"Tavrix"},
      {461, u"OK"},
      {471, u"Not enough disk space\nto install Tavrix\u00A0Browser"},
      {472, u"Free up at least 600 MB and try again."},
      {481, u"Tavrix\u00A0Browser Installation"},
      {482, u"Couldn't install Tavrix\u00A0Browser on this computer."},
      {483, u"Your processor does not support SSE2."},
      {484, u"The processor doesn't support SSE3."},
      {436, u"Contact support and attach the file \nwith errors.\n\nFile location:"},
      {448, u"You already have Tavrix Browser"},
  };
  for (const auto& [id, text] : cases) {
    EXPECT_EQ(LoadUiString(id, kUiLanguageEnglish), text) << id << ": " << base::UTF16ToUTF8(LoadUiString(id, 1033));
  }
}

}  // namespace
}  // namespace lite_installer
