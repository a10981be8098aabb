/*
 * Turns control state and sizes into sprite frame indices, source and destination rectangles and
 * pixel counts for the owner-drawn buttons, checkboxes and progress bar. A frame index picks a
 * column of a horizontal sprite strip through SpriteFrameRect, and the checkbox index adds 3 to
 * the button index to reach the checked half of its six frames. ProgressBarModel is the only
 * holder of state; its filled width comes from ProgressFilledWidth, which ProgressBarPieces then
 * splits into fill and track.
 */
#include "ui/controls.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/strings.h"

namespace lite_installer {

int ImageButtonFrameIndex(bool pressed, bool hot) { return pressed ? 2 : (hot ? 1 : 0); }

Size ImageButtonSize(Size sprite) { return {sprite.width / kButtonFrameCount, sprite.height}; }

Rect SpriteFrameRect(Size frame, int index) {
  return {frame.width * index, 0, frame.width * (index + 1), frame.height};
}

Rect ImageButtonCaptionRect(const Rect& item, const ButtonInsets& insets, Point pressed_offset, bool pressed) {
  Rect rect{item.left + insets.left, item.top + insets.top, item.right - insets.right, item.bottom - insets.bottom};
  if (pressed) {
    rect.left += pressed_offset.x;
    rect.right += pressed_offset.x;
    rect.top += pressed_offset.y;
    rect.bottom += pressed_offset.y;
  }
  return rect;
}

std::array<StretchPiece, 3> StretchButtonPieces(Size frame, int frame_index, int cap, Size button) {
  // A zero-height frame gives s = 0 instead of a division by zero; the caps then draw 0 and 2
  // pixels wide.
  const double s = frame.height > 0 ? static_cast<double>(button.height) / frame.height : 0;
  const int frame_left = frame.width * frame_index;
  const int left_width = static_cast<int>(cap * s);
  // Example: frame 100 × 35, index 1, cap 16, button 150 × 35 gives s = 1, so the left cap is
  // drawn at 0..16, the right cap at 132..150 and the middle at 16..132.
  const int right_width = 2 + static_cast<int>(cap * s);
  const StretchPiece left{{frame_left, 0, frame_left + cap, frame.height}, {0, 0, left_width, button.height}};
  const StretchPiece right{{frame_left + frame.width - cap, 0, frame_left + frame.width, frame.height},
                           {button.width - right_width, 0, button.width, button.height}};
  const StretchPiece middle{{frame_left + cap, 0, frame_left + frame.width - cap, frame.height},
                            {left_width, 0, button.width - right_width, button.height}};
  return {left, middle, right};
}

int CheckBoxFrameIndex(bool checked, bool pressed, bool hot) {
  return ImageButtonFrameIndex(pressed, hot) + (checked ? 3 : 0);
}

Size CheckBoxFrameSize(Size sprite) { return {sprite.width / kCheckBoxFrameCount, sprite.height}; }

int CheckBoxCaptionLeft(int frame_width, int gap) { return kCheckBoxMargin + frame_width + gap; }

int CheckBoxMeasureHeight(int frame_height, int caption_height) {
  return kCheckBoxMargin + std::max(frame_height, caption_height);
}

int CheckBoxCaptionOffset(int box_height, int caption_height) {
  return caption_height < box_height ? (box_height - caption_height) / 2 : 0;
}

int MeasureCheckBoxHeight(TextMeasurer& measurer, const FontSpec& font, std::u16string_view caption, int width,
                          Size frame, int gap) {
  // At least 1, so a checkbox narrower than its box and gap still hands the measurer a positive
  // wrap width; 395 wide with a 16-pixel frame and gap 8 wraps at 395 − 28 = 367.
  const int wrap_width = std::max(1, width - CheckBoxCaptionLeft(frame.width, gap));
  return CheckBoxMeasureHeight(frame.height, measurer.MeasureText(font, caption, wrap_width).height);
}

void ProgressBarModel::SetRange(int low, int high) {
  low_ = low;
  high_ = high;
  // Taking min and max lets low exceed high without breaking std::clamp's lo <= hi precondition,
  // and the stored position is pulled into the new range at once.
  pos_ = std::clamp(pos_, std::min(low_, high_), std::max(low_, high_));
}

void ProgressBarModel::SetPos(int pos) { pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_)); }

std::u16string ProgressBarModel::accessible_value() const {
  return base::UTF8ToUTF16(std::to_string(pos_) + "%");
}

int ProgressBarModel::FilledWidth(int width) const { return ProgressFilledWidth(width, low_, high_, pos_); }

int ProgressFilledWidth(int width, int low, int high, int pos) {
  if (high == low || width <= 0) return 0;
  // Example: width 393, range 0..100, pos 37 gives 14541 / 100 = 145 after truncation; the 64-bit
  // product keeps 2000000000 × 99 from overflowing.
  const int64_t filled =
      static_cast<int64_t>(width) * (static_cast<int64_t>(pos) - low) / (static_cast<int64_t>(high) - low);
  return static_cast<int>(std::clamp<int64_t>(filled, 0, width));
}

ProgressPieces ProgressBarPieces(int width, int height, int filled) {
  // max(width, 0) keeps the clamp bounds ordered for a negative width; a piece that is not set
  // keeps its default Rect.
  filled = std::clamp(filled, 0, std::max(width, 0));
  ProgressPieces pieces;
  if (filled > 0) pieces.fill = {0, 0, filled, height};
  if (width > filled) pieces.track = {filled, 0, width, height};
  return pieces;
}

}  // namespace lite_installer
