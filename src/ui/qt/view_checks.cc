/*
 * Inspects each visible, non-empty owner-drawn child of a window and reports readability problems
 * as text: a control outside the window, a StaticText overlapping an ImageButton, a text needing
 * more room than its rectangle, an unresolved font family, and characters missing from the primary
 * font file (or, for some languages, the CJK fallback). CheckWindowTexts first collects button
 * rectangles, then gathers each control's drawn texts by concrete type and runs CheckFit and
 * CheckGlyphs on each.
 */
#include "ui/qt/view_checks.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>

#include "ui/font_spec.h"
#include "ui/qt/image_button.h"
#include "ui/qt/image_check_box.h"
#include "ui/qt/link_check_box.h"
#include "ui/qt/link_label.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/static_text.h"

namespace lite_installer {

namespace {

// Names a problem by control id (0 for a widget that is not owner-drawn) and at most the first 40
// characters of the text, with line breaks as spaces.
std::string Describe(const QWidget& control, const QString& text) {
  const auto* owner_drawn = dynamic_cast<const OwnerDrawnControl*>(&control);
  return "control " + std::to_string(owner_drawn ? owner_drawn->control_id() : 0) + " \"" +
         text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString() + "\"";
}

// The family the text is meant to be drawn in, alone (no fallback).
QFont PrimaryFont(const QFont& font) {
  QFont primary = font;
  // Keeps only the first family; when the family list is empty, family() stands in.
  primary.setFamilies({font.families().value(0, font.family())});
  return primary;
}

void CheckGlyphs(const QWidget& control, const DrawnText& drawn, uint16_t language_id,
                 std::vector<std::string>& problems) {
  const QFont primary = PrimaryFont(drawn.font);
  const QString wanted = primary.families().value(0);
  const QString actual = QFontInfo(primary).family();
  const bool arial = wanted == ToQString(kFontArial);
  // For Arial, the metric-compatible kArialMetricFamily also counts as resolved; names compare
  // without case.
  const bool resolved = arial ? (actual.compare(wanted, Qt::CaseInsensitive) == 0 ||
                                 actual.compare(QString::fromLatin1(kArialMetricFamily), Qt::CaseInsensitive) == 0)
                              : actual.compare(wanted, Qt::CaseInsensitive) == 0;
  if (!resolved) {
    problems.push_back(Describe(control, drawn.text) + ": font \"" + wanted.toStdString() +
                       "\" is not available (got \"" + actual.toStdString() + "\")");
  }
  // QFontMetrics::inFont would also accept the system's fallback fonts; a
  // raw font is exactly one font file.
  const QRawFont font = QRawFont::fromFont(primary);
  QFont fallback_font = drawn.font;
  fallback_font.setFamilies({QString::fromLatin1(kCjkFallbackFamily)});
  const QRawFont fallback = QRawFont::fromFont(fallback_font);
  // A missing character is reported once per occurrence, so a repeated one appears several times.
  for (char32_t c : drawn.text.toUcs4()) {
    if (c == U'\n' || c == U'\r') continue;
    if (font.supportsCharacter(c)) continue;
    if (UsesCjkFallback(language_id) && fallback.supportsCharacter(c)) continue;
    // Upper-case hex padded to four digits: 0x6F22 gives U+6F22.
    const std::string code =
        "U+" + QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')).toStdString();
    problems.push_back(Describe(control, drawn.text) + ": no glyph for " + code + " in \"" +
                       font.familyName().toStdString() + "\"");
  }
}

void CheckFit(const QWidget& control, const DrawnText& drawn, std::vector<std::string>& problems) {
  const QFontMetrics metrics(drawn.font);
  // Without wrapping, lines still break at "\n" (the system's DT_CALCRECT).
  const int flags = Qt::AlignLeft | Qt::AlignTop | (drawn.wrap ? Qt::TextWordWrap : 0);
  // needed is the full laid-out size in the rectangle's width; exceeding either dimension is a
  // problem.
  const QRect needed = metrics.boundingRect(QRect(0, 0, drawn.rect.width(), 1 << 20), flags, drawn.text);
  if (needed.width() > drawn.rect.width() || needed.height() > drawn.rect.height()) {
    problems.push_back(Describe(control, drawn.text) + ": text needs " + std::to_string(needed.width()) + "x" +
                       std::to_string(needed.height()) + ", has " + std::to_string(drawn.rect.width()) + "x" +
                       std::to_string(drawn.rect.height()));
  }
}

}  // namespace

// Only these three ids return true; any other, such as 1033, returns false.
bool UsesCjkFallback(uint16_t language_id) { return language_id == 1028 || language_id == 1041 || language_id == 2052; }

std::vector<std::string> CheckWindowTexts(const QWidget& window, uint16_t language_id) {
  std::vector<std::string> problems;
  const QRect window_rect = window.rect();
  std::vector<QRect> button_rects;
  // The controls have no meta-object of their own: findChildren<QWidget*>,
  // then a dynamic cast.
  const QList<QWidget*> children = window.findChildren<QWidget*>();
  for (const QWidget* child : children) {
    // Buttons are collected first so a text can be compared with buttons that come after it among
    // the children.
    if (dynamic_cast<const ImageButton*>(child)) button_rects.push_back(child->geometry());
  }
  for (const QWidget* child : children) {
    const auto* control = dynamic_cast<const OwnerDrawnControl*>(child);
    // Hidden or zero-sized controls are skipped entirely, including the outside-window check.
    if (!control || control->isHidden() || control->size().isEmpty()) continue;
    if (!window_rect.contains(control->geometry())) {
      problems.push_back(Describe(*control, control->accessible_name()) + ": lies outside the window");
    }
    std::vector<DrawnText> texts;
    if (const auto* text = dynamic_cast<const StaticText*>(control)) {
      texts.push_back(text->drawn_text());
      for (const QRect& button : button_rects) {
        if (button.intersects(text->geometry())) {
          const QRect r = text->geometry();
          problems.push_back(Describe(*control, text->text()) + ": runs under a button (text " + std::to_string(r.x()) +
                             "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                             std::to_string(r.height()) + ", button " + std::to_string(button.x()) + "," +
                             std::to_string(button.y()) + " " + std::to_string(button.width()) + "x" +
                             std::to_string(button.height()) + ")");
        }
      }
    } else if (const auto* link = dynamic_cast<const LinkLabel*>(control)) {
      texts.push_back(link->drawn_text());
    } else if (const auto* link_box = dynamic_cast<const LinkCheckBox*>(control)) {
      // A LinkCheckBox contributes every text drawn_plain returns.
      texts = link_box->drawn_plain();
    } else if (const auto* check_box = dynamic_cast<const ImageCheckBox*>(control)) {
      texts.push_back(check_box->drawn_caption());
    } else if (const auto* button = dynamic_cast<const ImageButton*>(control)) {
      if (!button->caption().isEmpty()) {
        // A caption is measured in the button's style font inside CaptionRect, without wrapping; a
        // captionless button adds nothing.
        texts.push_back({button->caption(), button->style().font, ToQRect(button->CaptionRect()), false});
      }
    }
    for (const DrawnText& drawn : texts) {
      CheckFit(*control, drawn, problems);
      CheckGlyphs(*control, drawn, language_id, problems);
    }
  }
  return problems;
}

}  // namespace lite_installer
