// Dragging a frameless window by its surface: a left-button press anywhere
// the children do not take remembers the cursor's offset from the window's
// corner; each move with the button held moves the window by the cursor
// (its size unchanged); the release ends the drag. The window's own
// moveEvent then carries the shadow along.
#pragma once

#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <optional>

namespace lite_installer {

class BackgroundDrag {
 public:
  void Press(const QWidget& window, const QMouseEvent& event) {
    if (event.button() == Qt::LeftButton) offset_ = event.globalPosition().toPoint() - window.frameGeometry().topLeft();
  }
  void Move(QWidget& window, const QMouseEvent& event) const {
    if (offset_ && (event.buttons() & Qt::LeftButton)) window.move(event.globalPosition().toPoint() - *offset_);
  }
  void Release(const QMouseEvent& event) {
    if (event.button() == Qt::LeftButton) offset_.reset();
  }

 private:
  std::optional<QPoint> offset_;
};

}  // namespace lite_installer
