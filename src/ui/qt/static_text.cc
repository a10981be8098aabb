/*
 * Implements StaticText: the constructor and SetText keep the accessible name equal to the text
 * with line breaks as spaces, and paintEvent draws the whole text in the widget's rectangle with
 * the stored font, colour, alignment and optional word wrap.
 */
#include "ui/qt/static_text.h"

#include <QPainter>

namespace lite_installer {

StaticText::StaticText(QWidget* parent, int control_id, const QString& text, const QFont& font, const QColor& color,
                       bool wrap, Qt::Alignment alignment)
    : OwnerDrawnControl(parent, control_id, AccessibleRole::kNone),
      text_(text),
      font_(font),
      color_(color),
      wrap_(wrap),
      alignment_(alignment) {
  SetAccessibleName(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents, true);  // drags go to the window
}

void StaticText::SetText(const QString& text) {
  // An unchanged text returns early, with no accessible-name update and no repaint.
  if (text == text_) return;
  text_ = text;
  SetAccessibleName(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  update();
}

void StaticText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font_);
  painter.setPen(color_);
  painter.drawText(rect(), static_cast<int>(alignment_) | (wrap_ ? Qt::TextWordWrap : 0), text_);
}

}  // namespace lite_installer
