// Checks of a built window against what a user must be able to read:
// every text fits its rectangle, every character has a glyph in the font
// that draws it, every control lies inside the window and no text runs
// under a button.
//
// Measured with the font's own metrics (QFontMetrics), never by eye.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace lite_installer {

// Whether characters missing from the embedded fonts may come from the
// system's CJK fallback font (Chinese and Japanese).
bool UsesCjkFallback(uint16_t language_id);

// One text per problem; empty when the window passes.
std::vector<std::string> CheckWindowTexts(const QWidget& window, uint16_t language_id);

}  // namespace lite_installer
