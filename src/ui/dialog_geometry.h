// Where every part of a dialog goes, from its model, the scale and the
// measured texts and pictures.
#pragma once

#include <array>
#include <optional>

#include "ui/dialog_model.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/toolkit.h"

namespace lite_installer {

struct DialogButtonPlacement {
  int control_id = 0;
  Rect rect;
};

struct DialogGeometry {
  Size size;  // the dialog's window
  Rect title;
  Rect text;                                   // empty when the dialog has no text
  std::vector<DialogButtonPlacement> buttons;  // button 1, then 212
  Rect close;                                  // notice: the close button; classic: empty
  int corner_ellipse = 0;                      // notice on Windows 8 and later: 2 × scale(16)
  int cap_width = 0;                           // notice buttons' stretch cap: scale(16)

  const Rect* FindButton(int control_id) const;
};

// The redesigned notice dialog:
//   margins scale(30) left, top and bottom, scale(50) right; title at (left,
//   top); the text scale(16) below the title; the button row scale(24)
//   below the last text line; a button is its caption's size plus scale(16)
//   left and right and scale(10) above and below; width = left + the larger
//   of (scale(40) + button 1 + (scale(10) + button 212)) and (right margin +
//   the wider of title and text); height = row top + button height + bottom
//   margin; buttons end scale(40) from the right edge, 212 rightmost and 1
//   scale(10) to its left; the close button (one frame of its sprite) sits
//   scale(10) from the top and right edges.
// `close_frame` is one frame of the close sprite as loaded (drawn units).
DialogGeometry LayoutNoticeDialog(const DialogModel& dialog, double scale, int windows_version, TextMeasurer& measurer,
                                  Size close_frame);

// The classic dialog:
//   window = background size less scale(7) + scale(6) wide and scale(4) +
//   scale(8) high; buttons (one frame each) scale(20) above the bottom,
//   button 1 at x scale(40) and 212 scale(10) to its right (the cancel
//   confirmation: both right-aligned to the width less scale(30) and 10
//   pixels); the text band ends at the button row and is scale(20) +
//   scale(30) tall; the title runs from scale(30) to the text band; both
//   from x scale(40) to the width less scale(30).
// `background` and `button_frame` as loaded (drawn units).
DialogGeometry LayoutClassicDialog(const DialogModel& dialog, double scale, Size background, Size button_frame);

// The notice dialog's shadow: margin scale(8); pictures 2240..2247 (top-left,
// top-right, bottom-right, bottom-left, left, top, right, bottom) with inset
// scale(16) on Windows 8 and later, else 2248..2255 with inset 0.
struct NoticeShadow {
  int margin = 0;
  int inset = 0;
  std::array<ImagePair, kShadowPieceCount> images;
};
NoticeShadow GetNoticeShadow(double scale, int windows_version);

}  // namespace lite_installer
