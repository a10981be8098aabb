/*
 * Splits text into plain word tokens and "((…))" link tokens, then places those tokens in a
 * rectangle as lines. TokenizeTextWithLinks is one left-to-right scan: start marks the first
 * character not yet in a token, and in_link holds the current kind. LayoutTextWithLinks takes that
 * output, measures each token, gives it a line rectangle and centres each finished line when
 * asked.
 */
#include "ui/text_with_links.h"

namespace lite_installer {

std::vector<TextToken> TokenizeTextWithLinks(std::u16string_view text) {
  std::vector<TextToken> tokens;
  size_t start = 0;
  bool in_link = false;
  // Drops empty plain tokens, such as the empty text before a "((" at the very start of the
  // string.
  auto push = [&](size_t end, bool is_link) {
    if (end > start) tokens.push_back({std::u16string(text.substr(start, end - start)), is_link});
  };
  size_t i = 0;
  while (i < text.size()) {
    if (in_link) {
      if (text.compare(i, 2, u"))") == 0) {
        // An empty link ("(())") still is a link, with no text.
        tokens.push_back({std::u16string(text.substr(start, i - start)), true});
        in_link = false;
        i += 2;
        start = i;
        continue;
      }
      ++i;
      continue;
    }
    if (text[i] == u'\n') {
      push(i + 1, false);
      ++i;
      start = i;
      continue;
    }
    if (text.compare(i, 2, u"((") == 0) {
      push(i, false);
      in_link = true;
      i += 2;
      start = i;
      continue;
    }
    // A word starts at a non-space that follows a space, so "two  spaces" gives "two  " and
    // "spaces".
    if (i > start && text[i] != u' ' && text[i - 1] == u' ') {
      push(i, false);
      start = i;
    }
    ++i;
  }
  if (start < text.size()) tokens.push_back({std::u16string(text.substr(start)), in_link});
  return tokens;
}

namespace {

std::u16string_view WithoutLineFeed(std::u16string_view text) {
  if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<PlacedToken> LayoutTextWithLinks(const std::vector<TextToken>& tokens, const Rect& area,
                                             const FontSpec& font, TextMeasurer& measurer, int line_gap, bool centred) {
  // One height serves every line; it is taken from a fixed sample, not from the tokens, so it is
  // the same whatever text is laid out.
  const int line_height = measurer.MeasureText(font, u"anything", 0).height;
  const int area_width = area.width();
  std::vector<PlacedToken> placed;
  size_t line_start = 0;  // index in `placed` of the current line's first token
  int line = 0;
  int x = 0;

  auto finish_line = [&] {
    if (centred && placed.size() > line_start) {
      int sum = 0;
      for (size_t i = line_start; i < placed.size(); ++i) sum += placed[i].rect.width();
      // Integer halving of the slack: a 100-wide area with 12 used gives shift 44. A line wider
      // than the area gets a negative shift.
      const int shift = (area_width - sum) / 2;
      for (size_t i = line_start; i < placed.size(); ++i) {
        placed[i].rect.left += shift;
        placed[i].rect.right += shift;
      }
    }
    line_start = placed.size();
  };

  for (const TextToken& token : tokens) {
    const int width = measurer.MeasureLine(font, WithoutLineFeed(token.text)).width;
    const bool line_empty = placed.size() == line_start;
    // Only a line that already holds a token breaks, so an oversized token sits alone on its own
    // line, unsplit.
    if (!line_empty && x + width > area_width) {
      finish_line();
      ++line;
      x = 0;
    }
    const int top = area.top + line * (line_height + line_gap);
    placed.push_back({token, {area.left + x, top, area.left + x + width, top + line_height}});
    x += width;
    // A link never ends its line this way, even when its text ends in a line feed.
    if (!token.is_link && !token.text.empty() && token.text.back() == u'\n') {
      finish_line();
      ++line;
      x = 0;
    }
  }
  finish_line();
  return placed;
}

}  // namespace lite_installer
