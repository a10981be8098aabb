// A block of owner-drawn text (a dialog's title or message, a plain part of
// a text with links): font, colour and opacity, left- or centre-aligned,
// line breaks at "\n" and, when asked, words wrapped at the width.
// Screen readers read it as static text named by the text.
#pragma once

#include <QFont>
#include <QString>

#include "ui/qt/owner_drawn_control.h"

namespace lite_installer {

// One text a control draws, as the layout checks see it.
struct DrawnText {
  QString text;
  QFont font;
  QRect rect;  // in the control's coordinates
  bool wrap = false;
};

class StaticText : public OwnerDrawnControl {
 public:
  StaticText(QWidget* parent, int control_id, const QString& text, const QFont& font, const QColor& color, bool wrap,
             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

  QString text() const { return text_; }
  // Replaces the text (and the accessible name) and repaints.
  void SetText(const QString& text);
  DrawnText drawn_text() const { return {text_, font_, rect(), wrap_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QFont font_;
  QColor color_;  // alpha carries the opacity
  bool wrap_;
  Qt::Alignment alignment_;
};

}  // namespace lite_installer
