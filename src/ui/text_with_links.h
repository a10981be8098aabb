// Text in which phrases between "((" and "))" are links: tokens and their
// placement (the license note, checkbox captions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/font_spec.h"
#include "ui/geometry.h"
#include "ui/toolkit.h"

namespace lite_installer {

struct TextToken {
  std::u16string text;  // a link's text is without its markers
  bool is_link = false;
  bool operator==(const TextToken&) const = default;
};

// Splits `text`, left to right:
//   - outside a link, a line feed ends a plain token that keeps the line feed;
//   - outside a link, "((" ends the pending plain token (when not empty) and
//     starts a link;
//   - outside a link, a character other than a space right after a space
//     starts a new plain token, so plain tokens are words with their
//     trailing spaces;
//   - inside a link, "))" ends the link (spaces kept);
//   - text left at the end is a last token of the current kind (a link
//     without its "))" stays a link).
std::vector<TextToken> TokenizeTextWithLinks(std::u16string_view text);

struct PlacedToken {
  TextToken token;
  Rect rect;  // width = the token's measured width, height = the line height
  bool operator==(const PlacedToken&) const = default;
};

// Lays the tokens out in `area`: left to right; a token that does not fit in
// what is left of the line starts a new line (the first token of a line is
// always placed, so a token wider than the area is never split); a token
// ending in a line feed ends its line. Line height = the height of the
// sample text "anything" in `font`; line i is at top + i × (line height +
// `line_gap`). With `centred`, each line moves right by (area width − sum
// of its widths) / 2. Widths are measured on one line without the line feed.
std::vector<PlacedToken> LayoutTextWithLinks(const std::vector<TextToken>& tokens, const Rect& area,
                                             const FontSpec& font, TextMeasurer& measurer, int line_gap, bool centred);

}  // namespace lite_installer
