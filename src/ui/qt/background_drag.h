// A frameless dialog dragged by its surface: a left-button press anywhere
// the children do not take remembers the cursor's offset from the window's
// corner; each move with the button held moves the window by the cursor
// (its size unchanged); the release ends the drag. The window's own
// moveEvent then carries its shadow along.
#pragma once

#include <QDialog>
#include <QMouseEvent>
#include <QPoint>
#include <optional>

namespace lite_installer {

class DraggableDialog : public QDialog {
 public:
  DraggableDialog() : QDialog(nullptr) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (offset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *offset_);
    QDialog::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) offset_.reset();
    QDialog::mouseReleaseEvent(event);
  }

 private:
  std::optional<QPoint> offset_;
};

}  // namespace lite_installer
