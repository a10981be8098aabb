// The translations of the string table, checked for the faults a translator
// can make that show on screen: an id missing or extra, a lost "%i", a line
// break the layout relies on, a broken "((link))", an empty text, a product
// name that may wrap between its two words, and typography a reader of the
// language would notice. The same checker runs over the program's own table
// and over a small faulty table that proves each rule fires.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "platform/resources.h"
#include "ui/ui_strings.h"

namespace lite_installer {
namespace {

constexpr uint16_t kFrench = 1036;
constexpr uint16_t kUzbekLatin = 1091;

// Texts that join "Tavrix" and the next word with a no-break space (a window
// caption, a message box and the disk-space title): the name never wraps.
// Everywhere else the blank after "Tavrix" is an ordinary one.
constexpr int kNoBreakNameIds[] = {462, 471, 481, 482};

// Captions of fixed-size image buttons: the Install button and the classic
// dialog buttons are one sprite frame wide, so a longer word is cut off.
constexpr int kFixedButtonIds[] = {415, 420, 421, 461, 495, 496};
constexpr size_t kFixedButtonMaxChars = 14;

constexpr std::u16string_view kNoBreakName = u"Tavrix\u00A0";
constexpr std::u16string_view kBreakableName = u"Tavrix ";

size_t Count(std::u16string_view text, std::u16string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The printf conversions in order ("%i", "%s"); "%%" is a literal percent.
std::vector<std::u16string> Placeholders(std::u16string_view text) {
  std::vector<std::u16string> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (text[i + 1] != u'%') found.emplace_back(text.substr(i, 2));
    ++i;
  }
  return found;
}

bool IsLanguageSpace(char16_t c) { return c == u'\u00A0' || c == u'\u202F'; }

// Rules of one language's typography; empty when it has none beyond the
// common ones.
std::string LanguageTypographyProblem(uint16_t language, std::u16string_view text) {
  if (language == kFrench) {
    // A no-break (or narrow no-break) space before ? ! : ; and never an
    // ordinary blank or nothing.
    for (size_t i = 0; i < text.size(); ++i) {
      if (std::u16string_view(u"?!:;").find(text[i]) == std::u16string_view::npos) continue;
      if (i == 0 || !IsLanguageSpace(text[i - 1])) return "no no-break space before ? ! : ;";
    }
  }
  if (language == kUzbekLatin) {
    // oʻ and gʻ are written with U+02BB, not an apostrophe or a quote.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      const char16_t letter = base::ToLowerASCII(text[i]);
      if ((letter == u'o' || letter == u'g') &&
          std::u16string_view(u"'`\u2018\u2019\u02BC").find(text[i + 1]) != std::u16string_view::npos) {
        return "oʻ/gʻ not written with U+02BB";
      }
    }
  }
  return {};
}

// Every problem of the string table in effect, one line each ("language/id:
// what"); empty when the table is sound. English is the reference.
std::vector<std::string> StringTableProblems() {
  std::map<uint16_t, std::set<int>> ids_by_language;
  for (const platform::ResourceEntry& row : platform::ListOwnResources()) {
    if (row.type_name == nullptr && row.type_id == platform::kResourceTypeString) {
      ids_by_language[row.language].insert(row.id);
    }
  }

  std::vector<std::string> problems;
  auto report = [&](uint16_t language, int id, const std::string& what) {
    problems.push_back(std::to_string(language) + "/" + std::to_string(id) + ": " + what);
  };
  const std::set<uint16_t> languages(kUiLanguageIds.begin(), kUiLanguageIds.end());
  for (const auto& [language, ids] : ids_by_language) {
    if (!languages.contains(language)) report(language, 0, "not a UI language");
  }
  for (uint16_t language : kUiLanguageIds) {
    const std::set<int>& ids = ids_by_language[language];
    for (int id : ids) {
      if (!IsUiStringId(id)) report(language, id, "not a UI string id");
    }
    for (int id = kFirstUiStringId; id <= kLastUiStringId; ++id) {
      if (!IsUiStringId(id)) continue;
      if (!ids.contains(id)) {
        report(language, id, "missing");
        continue;
      }
      const std::u16string text = LoadUiString(id, language);
      const std::u16string english = LoadUiString(id, kUiLanguageEnglish);
      if (text.empty()) {
        report(language, id, "empty");
        continue;
      }
      if (text.front() == u' ' || text.back() == u' ') report(language, id, "starts or ends with a blank");
      if (Placeholders(text) != Placeholders(english)) report(language, id, "placeholders differ from English");
      if (Count(text, u"\n") != Count(english, u"\n")) report(language, id, "line breaks differ from English");
      if (Count(text, u"((") != Count(english, u"((") || Count(text, u"))") != Count(english, u"))")) {
        report(language, id, "link markers differ from English");
      }
      if (std::ranges::count(kNoBreakNameIds, id) > 0) {
        if (Count(text, kNoBreakName) == 0 || Count(text, kBreakableName) > 0) {
          report(language, id, "product name without its no-break space");
        }
      } else if (Count(text, kNoBreakName) > 0) {
        report(language, id, "no-break space in the product name where English has a blank");
      }
      if (std::ranges::count(kFixedButtonIds, id) > 0 && text.size() > kFixedButtonMaxChars) {
        report(language, id, "too long for its fixed-size button");
      }
      if (language != kUiLanguageEnglish && text.find_first_of(u"'\"") != std::u16string::npos) {
        report(language, id, "straight quote or apostrophe");
      }
      if (std::string problem = LanguageTypographyProblem(language, text); !problem.empty()) {
        report(language, id, problem);
      }
    }
  }
  return problems;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

TEST(StringTableTest, EveryLanguageIsACompleteSoundTranslationOfEnglish) {
  const std::vector<std::string> problems = StringTableProblems();
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// A table built from the sound one with one fault per rule: each fault is
// reported once, under its language and id, and nothing else is.
TEST(StringTableTest, EachRuleReportsItsFault) {
  struct Fault {
    uint16_t language;
    int id;
    const char* text;  // nullptr: the row is left out
    const char* expected;
  };
  const Fault faults[] = {
      {1031, 415, nullptr, "1031/415: missing"},
      {1031, 416, "", "1031/416: empty"},
      {1031, 464, "Noch weniger als %s Min.", "1031/464: placeholders differ from English"},
      {1031, 410, "Tavrix Browser jetzt installieren", "1031/410: line breaks differ from English"},
      {1031, 463, "Mit Klick auf „Installieren“\nakzeptieren Sie die\nLizenzvereinbarung.",
       "1031/463: link markers differ from English"},
      {1031, 481, "Installation von Tavrix Browser", "1031/481: product name without its no-break space"},
      {1031, 442, "Tavrix\u00A0Browser konnte nicht installiert werden",
       "1031/442: no-break space in the product name where English has a blank"},
      {1031, 495, "Aktualisierung jetzt starten", "1031/495: too long for its fixed-size button"},
      {1031, 433, "Etwas ist schiefgelaufen ", "1031/433: starts or ends with a blank"},
      {1031, 423, "\"Installation fortsetzen?\"", "1031/423: straight quote or apostrophe"},
      {kFrench, 423, "Poursuivre l’installation ?", "1036/423: no no-break space before ? ! : ;"},
      {kUzbekLatin, 415, "O’rnatish", "1091/415: oʻ/gʻ not written with U+02BB"},
      {1050, 400, "Tavrix", "1050/0: not a UI language"},
      {1033, 511, "Extra", "1033/511: not a UI string id"},
  };

  std::vector<platform::ResourceEntry> rows;
  std::vector<std::string> expected;
  for (const platform::ResourceEntry& row : platform::ListOwnResources()) {
    const bool replaced = std::ranges::any_of(faults, [&](const Fault& fault) {
      return row.type_name == nullptr && row.type_id == platform::kResourceTypeString &&
             row.language == fault.language && row.id == fault.id;
    });
    if (!replaced) rows.push_back(row);
  }
  for (const Fault& fault : faults) {
    expected.push_back(fault.expected);
    if (fault.text == nullptr) continue;
    rows.push_back({platform::kResourceTypeString, nullptr, static_cast<uint16_t>(fault.id), nullptr, fault.language,
                    reinterpret_cast<const unsigned char*>(fault.text), std::string_view(fault.text).size()});
  }
  platform::ScopedResourceTableForTesting table(rows);

  std::vector<std::string> problems = StringTableProblems();
  std::ranges::sort(problems);
  std::ranges::sort(expected);
  EXPECT_EQ(problems, expected) << Lines(problems);
}

}  // namespace
}  // namespace lite_installer
