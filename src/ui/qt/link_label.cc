/*
 * Implements a focusable link that paints its text word-wrapped in its own rectangle. Follow runs
 * the click handler on a left click, Space, Return, Enter, or the accessibility default action.
 * Follow does nothing when no handler is set.
 */
#include "ui/qt/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lite_installer {

LinkLabel::LinkLabel(QWidget* parent, int control_id, const QString& text, const QFont& font, const QColor& color)
    : OwnerDrawnControl(parent, control_id, AccessibleRole::kLink), text_(text), font_(font), color_(color) {
  SetAccessibleName(text);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::Follow() {
  if (on_click_) on_click_();
}

void LinkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font_);
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  if (ShowsFocusCue()) {
    painter.setPen(QPen(color_, 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only inside the rectangle, so pressing and dragging off the link does not
  // follow it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) return Follow();
  OwnerDrawnControl::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    return Follow();
  }
  // Other keys reach the base class, so Tab and similar keys keep their usual handling.
  OwnerDrawnControl::keyPressEvent(event);
}

}  // namespace lite_installer
