/*
 * Implements a checkbox painted from a sprite, with its caption word-wrapped to the right of the
 * box. The constructor fixes the frame size from the sprite. Activate flips checked_, then tells
 * accessibility and the toggle handler. paintEvent picks a sprite frame from the checked, pressed
 * and hover state, then draws the caption and an optional dotted focus rectangle. CaptionHeight
 * wraps the caption in the space right of the box, and both MeasureHeight and CaptionRect build on
 * it, so measuring and painting agree on where the text lies. PaintCaption is virtual, so a
 * subclass can draw its own caption while reusing the box painting.
 */
#include "ui/qt/image_check_box.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/controls.h"
#include "ui/qt/qt_image.h"

namespace lite_installer {

// frame_ is computed from sprite_ after the move into the member, which works only because sprite_
// is declared before frame_ in the class.
ImageCheckBox::ImageCheckBox(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption,
                             const QFont& font, const QColor& color, int gap, bool checked, bool focus_rect)
    : PressableControl(parent, control_id, AccessibleRole::kNone),
      sprite_(std::move(sprite)),
      frame_(CheckBoxFrameSize(sprite_.size())),
      caption_(caption),
      font_(font),
      color_(color),
      gap_(gap),
      checked_(checked),
      focus_rect_(focus_rect) {
  SetAccessibleName(caption);
  setFocusPolicy(Qt::StrongFocus);
  // Hover attributes make Qt deliver hover enter and leave events to the widget; the frame chosen
  // in paintEvent reads IsHot.
  setAttribute(Qt::WA_Hover, true);
}

void ImageCheckBox::Activate() {
  // The state flips and a repaint is queued before the handler runs, so a handler that calls
  // IsChecked already sees the new value.
  checked_ = !checked_;
  update();
  if (QAccessible::isActive()) {
    // The event marks only the checked flag as changed; screen readers read the new value from
    // IsChecked.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
  if (on_toggle_) on_toggle_(checked_);
}

int ImageCheckBox::CaptionHeight(int width) const {
  const int left = CheckBoxCaptionLeft(frame_.width, gap_);
  const QFontMetrics metrics(font_);
  // The width is clamped to at least 1 so a control narrower than the caption's left edge still
  // gives a valid rectangle; the height of 1 << 20 lets the text wrap only by width. For example,
  // width 200 with the caption starting at 30 wraps the text in 170 pixels.
  return metrics.boundingRect(QRect(0, 0, std::max(1, width - left), 1 << 20), Qt::TextWordWrap, caption_).height();
}

int ImageCheckBox::MeasureHeight(int width) const { return CheckBoxMeasureHeight(frame_.height, CaptionHeight(width)); }

QRect ImageCheckBox::CaptionRect() const {
  const int left = CheckBoxCaptionLeft(frame_.width, gap_);
  const int caption_height = CaptionHeight(width());
  // The caption starts at the box's top margin, moved down by the offset that centres a short
  // caption on the box.
  const int top = kCheckBoxMargin + CheckBoxCaptionOffset(frame_.height, caption_height);
  // Both sizes are clamped at zero so a control smaller than the caption origin yields an empty
  // rectangle, not a negative one.
  return QRect(left, top, std::max(0, width() - left), std::max(0, height() - top));
}

int ImageCheckBox::caption_left() const { return CheckBoxCaptionLeft(frame_.width, gap_); }

void ImageCheckBox::PaintCaption(QPainter& painter) {
  painter.drawText(CaptionRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption_);
}

void ImageCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtCanvas canvas(painter);
  // The frame depends on three flags: checked, pressed and hot.
  const int index = CheckBoxFrameIndex(checked_, IsPressed(), IsHot());
  sprite_.Draw(canvas,
               {kCheckBoxMargin, kCheckBoxMargin, kCheckBoxMargin + frame_.width, kCheckBoxMargin + frame_.height},
               SpriteFrameRect(frame_, index));
  painter.setFont(font_);
  painter.setPen(color_);
  PaintCaption(painter);
  if (focus_rect_ && ShowsFocusCue()) {
    painter.setPen(QPen(color_, 1, Qt::DotLine));
    // The rectangle is shrunk by one pixel on the right and bottom so the 1-pixel pen stays inside
    // the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace lite_installer
