/*
 * Turns a dialog model into pixel rectangles for the two designs, and picks the notice shadow's
 * pictures. LayoutNoticeDialog measures the title, text and captions through the TextMeasurer and
 * grows the window around them. It places the buttons right to left, so the last one ends a fixed
 * gap from the right edge. LayoutClassicDialog takes its size from the loaded background and
 * button frames and measures no text. Every distance goes through ScaleValue at the given scale,
 * except the plain 10 in the classic cancel confirmation's right edge.
 */
#include "ui/dialog_geometry.h"

#include <algorithm>

#include "support/windows_version.h"
#include "ui/ui_images.h"

namespace lite_installer {

// Linear search over the placements. It returns a pointer into `buttons`, or nullptr for an id
// with no placement, such as the close button 213, which lives only in `close`.
const Rect* DialogGeometry::FindButton(int control_id) const {
  for (const DialogButtonPlacement& button : buttons) {
    if (button.control_id == control_id) return &button.rect;
  }
  return nullptr;
}

DialogGeometry LayoutNoticeDialog(const DialogModel& dialog, double scale, int windows_version, TextMeasurer& measurer,
                                  Size close_frame) {
  // Every constant below is in unscaled units; at scale 1.25 the 30 margins become 37 and the 50
  // right margin becomes 62, as the tests check.
  auto s = [scale](int value) { return ScaleValue(value, scale); };
  const DialogStyle style = GetDialogStyle(DialogDesign::kNotice, scale);
  const int left = s(30);
  const int top = s(30);
  const int bottom_margin = s(30);
  const int right_margin = s(50);

  DialogGeometry geometry;
  const Size title = measurer.MeasureText(style.title_font, dialog.title, 0);
  geometry.title = {left, top, left + title.width, top + title.height};
  int last_bottom = geometry.title.bottom;
  // Stays default-constructed when there is no text, so in practice only the title's width
  // competes in the width formula below.
  Size text;
  if (dialog.has_text()) {
    text = measurer.MeasureText(style.text_font, dialog.text, 0);
    const int text_top = geometry.title.bottom + s(16);
    geometry.text = {left, text_top, left + text.width, text_top + text.height};
    last_bottom = geometry.text.bottom;
  }
  const int row_top = last_bottom + s(24);

  std::vector<Size> button_sizes;
  int button_height = 0;
  // Starts at the scale(40) gap kept right of the last button; the left margin is added separately
  // below. Example at scale 1: captions 12 and 24 wide give buttons 44 and 56, so 40 + 44 + 10 +
  // 56 = 150.
  int buttons_width = s(40);
  for (const DialogButton& button : dialog.buttons) {
    const Size caption = measurer.MeasureText(style.button_font, button.caption, 0);
    const Size size{caption.width + 2 * s(16), caption.height + 2 * s(10)};
    // The scale(10) gap goes only between buttons, never before the first one.
    if (!button_sizes.empty()) buttons_width += s(10);
    buttons_width += size.width;
    button_height = std::max(button_height, size.height);
    button_sizes.push_back(size);
  }

  // With the 150 above, a title 45 wide and text 24 wide: 30 + max(150, 50 + 45) = 180. When the
  // row decides the width, button 1 starts exactly at the left margin.
  const int width = left + std::max(buttons_width, right_margin + std::max(title.width, text.width));
  geometry.size = {width, row_top + button_height + bottom_margin};

  // Right to left: the last button ends scale(40) from the right edge.
  int right = width - s(40);
  geometry.buttons.resize(dialog.buttons.size());
  // Walks backwards so each button's right edge is known before its width is subtracted. The
  // earlier resize lets placements keep model order (button 1, then 212) while being filled from
  // the right.
  for (size_t i = dialog.buttons.size(); i-- > 0;) {
    const Size size = button_sizes[i];
    geometry.buttons[i] = {dialog.buttons[i].control_id, {right - size.width, row_top, right, row_top + size.height}};
    right -= size.width + s(10);
  }

  // Anchored to the final width, so it must come after the width is fixed; with a 20 × 20 frame
  // and width 180 it is {150, 10, 170, 30}.
  geometry.close = {width - s(10) - close_frame.width, s(10), width - s(10), s(10) + close_frame.height};
  geometry.corner_ellipse = windows_version >= kWindowsVersionIndexWin8 ? 2 * s(16) : 0;
  geometry.cap_width = s(16);
  return geometry;
}

DialogGeometry LayoutClassicDialog(const DialogModel& dialog, double scale, Size background, Size button_frame) {
  auto s = [scale](int value) { return ScaleValue(value, scale); };
  DialogGeometry geometry;
  // The window is the background picture less a fixed frame: 410 × 186 at scale 1 gives 397 × 174.
  const int width = background.width - (s(7) + s(6));
  const int height = background.height - (s(4) + s(8));
  geometry.size = {width, height};

  // All buttons share one row whose bottom is scale(20) above the window bottom: 174 − 20 − 28 =
  // 126.
  const int row_top = height - s(20) - button_frame.height;
  const bool right_aligned = dialog.classic_use == ClassicUse::kCancelConfirmation;
  if (right_aligned) {
    // The extra 10 is not scaled. At scale 1, with width 397 and frames 120 wide, the row ends at
    // 357, putting 212 at 237..357 and button 1 at 107..227.
    int right = width - s(30) - 10;
    geometry.buttons.resize(dialog.buttons.size());
    for (size_t i = dialog.buttons.size(); i-- > 0;) {
      geometry.buttons[i] = {dialog.buttons[i].control_id,
                             {right - button_frame.width, row_top, right, row_top + button_frame.height}};
      right -= button_frame.width + s(10);
    }
  } else {
    int x = s(40);
    for (const DialogButton& button : dialog.buttons) {
      geometry.buttons.push_back(
          {button.control_id, {x, row_top, x + button_frame.width, row_top + button_frame.height}});
      x += button_frame.width + s(10);
    }
  }

  // The text band is a fixed scale(50) tall and ends at the button row; the title runs from
  // scale(30) down to it. Without text, the title still stops at text_top and that band stays
  // empty.
  const int text_top = row_top - (s(20) + s(30));
  geometry.text = dialog.has_text() ? Rect{s(40), text_top, width - s(30), row_top} : Rect{};
  geometry.title = {s(40), s(30), width - s(30), text_top};
  return geometry;
}

NoticeShadow GetNoticeShadow(double scale, int windows_version) {
  NoticeShadow shadow;
  const bool win8 = windows_version >= kWindowsVersionIndexWin8;
  shadow.margin = ScaleValue(8, scale);
  shadow.inset = win8 ? ScaleValue(16, scale) : 0;
  const int first = win8 ? kNoticeShadowFirst : kNoticeShadowFirstPre8;
  // The eight pieces take consecutive picture ids from the release's first id; each pair's second
  // member stays 0.
  for (int i = 0; i < kShadowPieceCount; ++i) shadow.images[i] = {first + i, 0};
  return shadow;
}

}  // namespace lite_installer
