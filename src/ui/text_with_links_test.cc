#include "ui/text_with_links.h"

#include <gtest/gtest.h>

#include "tests/support/ui_fakes.h"

namespace lite_installer {
namespace {

TEST(TextWithLinksTest, TokensAreWordsWithTrailingSpacesAndWholeLinks) {
  struct Case {
    std::u16string text;
    std::vector<TextToken> expected;
  };
  const Case cases[] = {
      {u"By using X,\nyou accept the terms of the\n((License agreement))",
       {{u"By ", false},
        {u"using ", false},
        {u"X,\n", false},
        {u"you ", false},
        {u"accept ", false},
        {u"the ", false},
        {u"terms ", false},
        {u"of ", false},
        {u"the\n", false},
        {u"License agreement", true}}},
      {u"I agree. ((Privacy policy))", {{u"I ", false}, {u"agree. ", false}, {u"Privacy policy", true}}},
      {u"((a)) and ((b c))", {{u"a", true}, {u" ", false}, {u"and ", false}, {u"b c", true}}},
      {u"two  spaces", {{u"two  ", false}, {u"spaces", false}}},
      {u"open ((link", {{u"open ", false}, {u"link", true}}},  // no "))": the rest is the link
      {u"a\n\nb", {{u"a\n", false}, {u"\n", false}, {u"b", false}}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenizeTextWithLinks(c.text), c.expected);
}

TEST(TextWithLinksTest, LinesBreakBeforeTokensThatDoNotFit) {
  tavrix_test::FakeToolkit measurer;
  const FontSpec font{u"QF Text", 12, 400};  // 6 pixels a character, lines 15 high
  const Rect area{100, 200, 160, 300};       // 60 wide: ten characters
  const auto placed = LayoutTextWithLinks(TokenizeTextWithLinks(u"one two ((a very long link)) end\nx"), area, font,
                                          measurer, 1, false);
  ASSERT_EQ(placed.size(), 6u);
  EXPECT_EQ(placed[0].rect, (Rect{100, 200, 124, 215}));  // "one "
  EXPECT_EQ(placed[1].rect, (Rect{124, 200, 148, 215}));  // "two "
  // The link is wider than the area: it starts a line of its own, unsplit.
  EXPECT_EQ(placed[2].token, (TextToken{u"a very long link", true}));
  EXPECT_EQ(placed[2].rect, (Rect{100, 216, 196, 231}));
  // The blank after the link is a token of its own; it no longer fits.
  EXPECT_EQ(placed[3].token, (TextToken{u" ", false}));
  EXPECT_EQ(placed[3].rect, (Rect{100, 232, 106, 247}));
  EXPECT_EQ(placed[4].rect, (Rect{106, 232, 124, 247}));  // "end\n", measured without the line feed
  EXPECT_EQ(placed[5].rect, (Rect{100, 248, 106, 263}));  // "x", after the line feed
}

TEST(TextWithLinksTest, CentringShiftsEachLineByHalfItsSlack) {
  tavrix_test::FakeToolkit measurer;
  const FontSpec font{u"QF Text", 12, 400};
  const Rect area{0, 0, 100, 100};
  const auto placed = LayoutTextWithLinks(TokenizeTextWithLinks(u"ab\n((abcd))"), area, font, measurer, 1, true);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].rect.left, (100 - 12) / 2);  // "ab" measured without its line feed
  EXPECT_EQ(placed[1].rect.left, (100 - 24) / 2);
  EXPECT_EQ(placed[1].rect.top, 16);
}

}  // namespace
}  // namespace lite_installer
