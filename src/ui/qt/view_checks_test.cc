// The checks behind the screenshot suite catch what they are for.
#include "ui/qt/view_checks.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_test_util.h"
#include "ui/qt/static_text.h"

namespace lite_installer {
namespace {

// True when any problem text contains `part` as a substring.
bool Mentions(const std::vector<std::string>& problems, const std::string& part) {
  for (const std::string& problem : problems) {
    if (problem.find(part) != std::string::npos) return true;
  }
  return false;
}

class ViewChecks : public testing::Test {
 protected:
  // Adds a black StaticText with control id 107 as a child of the fixture window, which owns and
  // deletes it.
  StaticText* Add(const QString& text, const FontSpec& font, QRect rect, bool wrap = false) {
    auto* label = new StaticText(&window_, 107, text, ToQFont(font), Qt::black, wrap);
    label->setGeometry(rect);
    return label;
  }
  UiToolkit& toolkit_ = qt_test::Toolkit();
  QWidget window_;
  // The embedded text font, expected to resolve and to cover the Latin and Cyrillic characters
  // used below.
  const FontSpec text_ = MakeFontSpec(kFontQfText, 13, 400, 1.0);
};

TEST_F(ViewChecks, ATextThatFitsPasses) {
  window_.resize(400, 200);
  Add(QString::fromUtf16(u"Қазақша, Українська, Türkçe, Oʻzbekcha"), text_, {10, 10, 380, 40});
  // 1033 is not a CJK fallback id, so every character must come from the primary font.
  EXPECT_TRUE(CheckWindowTexts(window_, 1033).empty());
}

TEST_F(ViewChecks, OverflowIsReportedWithTheNeededSize) {
  window_.resize(400, 200);
  Add("A line far too long for its box", text_, {10, 10, 60, 40});
  Add("One\nTwo\nThree", text_, {10, 60, 300, 20});  // line breaks count
  const auto problems = CheckWindowTexts(window_, 1033);
  // Exactly two problems: one for the too-narrow line and one for three lines in a 20-high box.
  EXPECT_EQ(problems.size(), 2u);
  EXPECT_TRUE(Mentions(problems, "text needs"));
}

TEST_F(ViewChecks, AGlyphMissingFromTheFontIsReportedExceptFromTheCjkFallback) {
  window_.resize(400, 200);
  Add(QString::fromUtf16(u"漢字"), text_, {10, 10, 380, 40});
  // Qt would draw it from a system font; the check does not accept that.
  EXPECT_TRUE(Mentions(CheckWindowTexts(window_, 1033), "no glyph for U+6F22"));
  // The same text passes for ids that allow the CJK fallback.
  EXPECT_TRUE(CheckWindowTexts(window_, 2052).empty());
  EXPECT_TRUE(CheckWindowTexts(window_, 1041).empty());
}

TEST_F(ViewChecks, AnUnavailableFamilyAndAControlOutsideTheWindowAreReported) {
  window_.resize(100, 100);
  Add("Text", {u"No Such Family", 13, 400}, {10, 10, 80, 30});
  // This control spans 50 to 130 in a 100-wide window, so it lies outside; the first control's
  // unknown family is a separate problem.
  Add("Text", text_, {50, 50, 80, 30});
  const auto problems = CheckWindowTexts(window_, 1033);
  EXPECT_TRUE(Mentions(problems, "\"No Such Family\" is not available"));
  EXPECT_TRUE(Mentions(problems, "lies outside the window"));
}

}  // namespace
}  // namespace lite_installer
