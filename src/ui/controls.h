// State models of the owner-drawn controls: which sprite frame a state
// shows, how a stretched button and the progress bar are cut, what a screen
// reader is told. The view paints exactly what these give.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/font_spec.h"
#include "ui/geometry.h"
#include "ui/toolkit.h"

namespace lite_installer {

// Accessible roles (the system's ROLE_SYSTEM_* numbers).
enum class AccessibleRole { kNone = 0, kLink = 30, kPushButton = 43, kProgressBar = 48 };

// ---- ImageButton: a sprite of three frames side by side --------------------
inline constexpr int kButtonFrameCount = 3;  // normal, hover, pressed
// 2 when pressed, else 1 when hot, else 0.
int ImageButtonFrameIndex(bool pressed, bool hot);
// One frame: sprite width / 3 × sprite height.
Size ImageButtonSize(Size sprite);
// Frame `index` of a sprite of `frame` size, in drawn units.
Rect SpriteFrameRect(Size frame, int index);

// Where an ImageButton puts its caption: the item rectangle shrunk by the
// insets, moved by the pressed offset while pressed.
struct ButtonInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
Rect ImageButtonCaptionRect(const Rect& item, const ButtonInsets& insets, Point pressed_offset, bool pressed);

// ---- StretchImageButton: caps and a stretched middle -----------------------
// One piece of a stretched frame: `source` in the sprite's drawn units,
// `destination` in the button's own coordinates.
struct StretchPiece {
  Rect source;
  Rect destination;
  bool operator==(const StretchPiece&) const = default;
};
// Left cap, middle, right cap of frame `frame_index` (frame size `frame`)
// drawn into a button of `button` size: s = button height / frame height;
// the left cap is `cap` source pixels drawn cap × s wide, the right cap is
// drawn 2 + cap × s wide at the right edge (one pixel of overlap), and the
// middle of the frame fills what lies between them.
std::array<StretchPiece, 3> StretchButtonPieces(Size frame, int frame_index, int cap, Size button);

// ---- ImageCheckBox: six frames ---------------------------------------------
inline constexpr int kCheckBoxFrameCount = 6;
inline constexpr int kCheckBoxMargin = 4;  // the box is drawn at (4, 4)
// (pressed ? 2 : hot ? 1 : 0) + (checked ? 3 : 0).
int CheckBoxFrameIndex(bool checked, bool pressed, bool hot);
// One frame: sprite width / 6 × sprite height.
Size CheckBoxFrameSize(Size sprite);
// The caption starts at x = 4 + frame width + gap.
int CheckBoxCaptionLeft(int frame_width, int gap);
// 4 + the larger of the frame height and the caption height.
int CheckBoxMeasureHeight(int frame_height, int caption_height);
// How far a caption shorter than the box moves down: half the difference,
// 0 when it is not shorter.
int CheckBoxCaptionOffset(int box_height, int caption_height);
// MeasureHeight of a checkbox `width` pixels wide: the caption is measured
// word-wrapped in `font` within the width right of the box (width − the
// caption's left edge), then CheckBoxMeasureHeight.
int MeasureCheckBoxHeight(TextMeasurer& measurer, const FontSpec& font, std::u16string_view caption, int width,
                          Size frame, int gap);

// ---- CustomProgressBar -----------------------------------------------------
// The progress bar's range, position and accessible value. SetRange with
// high == low is accepted and fills nothing.
class ProgressBarModel {
 public:
  void SetRange(int low, int high);
  // Stores `pos` clamped to the range and returns the accessible value.
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  int low() const { return low_; }
  int high() const { return high_; }
  // The decimal position followed by "%" ("37%").
  std::u16string accessible_value() const;
  // Filled columns of a bar `width` pixels wide.
  int FilledWidth(int width) const;

 private:
  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
};

// f = width × (pos − low) / (high − low), integer arithmetic (64-bit, so no
// product overflows), 0 for an empty range, never outside 0..width.
int ProgressFilledWidth(int width, int low, int high, int pos);
// The fill picture's columns 0..f, then the track's f..width, each drawn at
// the same columns of the bar (drawn units).
struct ProgressPieces {
  Rect fill;   // empty when f is 0
  Rect track;  // empty when f is the whole width
};
ProgressPieces ProgressBarPieces(int width, int height, int filled);

}  // namespace lite_installer
