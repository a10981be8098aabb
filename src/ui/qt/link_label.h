// A text link: its text in a colour blended at an opacity, not underlined,
// a hand cursor over it; a click, Enter, Space or the screen reader's press
// action follows it. Screen readers see a link with the name its owner
// sets (the text by default).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "ui/qt/owner_drawn_control.h"
#include "ui/qt/static_text.h"

namespace lite_installer {

class LinkLabel : public OwnerDrawnControl {
 public:
  LinkLabel(QWidget* parent, int control_id, const QString& text, const QFont& font, const QColor& color);

  void SetClickHandler(std::function<void()> handler) { on_click_ = std::move(handler); }
  void Follow();
  void DoDefaultAction() override { Follow(); }
  QString text() const { return text_; }
  DrawnText drawn_text() const { return {text_, font_, rect(), false}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString text_;
  QFont font_;
  QColor color_;
  std::function<void()> on_click_;
};

}  // namespace lite_installer
