/*
 * Paints sprite-based push buttons. paintEvent chooses a frame from the pressed and hover state,
 * and PaintFrame draws it: whole for ImageButton, or as caps and a stretched middle for
 * StretchImageButton. The caption follows, then a rounded focus ring when the control shows a
 * focus cue. Clicks reach the handler set by SetClickHandler through Activate.
 */
#include "ui/qt/image_button.h"

#include <QPainter>

#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"

namespace lite_installer {

ImageButton::ImageButton(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption,
                         const QString& accessible_name, ImageButtonStyle style)
    : PressableControl(parent, control_id, AccessibleRole::kPushButton),
      sprite_(std::move(sprite)),
      frame_(ImageButtonSize(sprite_.size())),
      caption_(caption),
      style_(std::move(style)) {
  // Without an explicit name, the caption minus its '&' characters names the button for screen
  // readers.
  SetAccessibleName(accessible_name.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : accessible_name);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover, true);
  setCursor(Qt::ArrowCursor);
  resize(frame_.width, frame_.height);
}

void ImageButton::Activate() {
  // With no handler set, activation does nothing.
  if (on_click_) on_click_();
}

Rect ImageButton::CaptionRect() const {
  return ImageButtonCaptionRect({0, 0, width(), height()}, style_.insets, style_.pressed_offset, IsPressed());
}

void ImageButton::PaintFrame(QPainter& painter, int index) {
  QtCanvas canvas(painter);
  sprite_.Draw(canvas, {0, 0, frame_.width, frame_.height}, SpriteFrameRect(frame_, index));
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFrame(painter, ImageButtonFrameIndex(IsPressed(), IsHot()));
  if (!caption_.isEmpty()) {
    painter.setFont(style_.font);
    painter.setPen(style_.color);
    painter.drawText(ToQRect(CaptionRect()), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  }
  if (ShowsFocusCue()) {
    // The keyboard's place: a ring in the accent colour that follows the
    // rounded button pictures, as thick as the scale allows.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The ring grows with the button: a 36-pixel-high button gets a 2-pixel pen, and anything
    // under 18 pixels gets 1. The half-pen inset keeps the stroke inside the button, and the
    // corner radius is a quarter of the shorter side.
    const qreal pen_width = std::max<qreal>(1.0, height() / 18.0);
    painter.setPen(QPen(QColor(37, 99, 235, 220), pen_width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = style_.focus_inset + pen_width / 2;
    const qreal radius = std::min(width(), height()) / 4.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
  }
}

StretchImageButton::StretchImageButton(QWidget* parent, int control_id, ResourceBitmap sprite, const QString& caption,
                                       ImageButtonStyle style, Size size, int cap)
    : ImageButton(parent, control_id, std::move(sprite), caption, QString(), std::move(style)), cap_(cap) {
  // The base constructor sized the widget to one sprite frame; the given layout size replaces
  // that.
  resize(size.width, size.height);
}

void StretchImageButton::PaintFrame(QPainter& painter, int index) {
  QtCanvas canvas(painter);
  for (const StretchPiece& piece : StretchButtonPieces(frame_size(), index, cap_, {width(), height()})) {
    // Pieces with an empty destination are skipped.
    if (!piece.destination.IsEmpty()) sprite().Draw(canvas, piece.destination, piece.source);
  }
}

}  // namespace lite_installer
