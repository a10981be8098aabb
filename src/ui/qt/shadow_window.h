// The soft shadow around a notice dialog: a click-through, translucent
// window `margin` larger than the dialog on every side, built from the
// eight shadow pictures, kept under the dialog as it moves.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "ui/dialog_geometry.h"
#include "ui/resource_bitmap.h"

namespace lite_installer {

// The shadow image for a window of `size`: transparent, with each piece
// stretched into its place (ShadowPieceRects). Empty pieces draw nothing.
QImage ComposeShadow(const std::array<ResourceBitmap, kShadowPieceCount>& pieces, Size size, int margin, int inset);

class ShadowWindow : public QWidget {
 public:
  ShadowWindow(QImage image, int margin);
  // Places the shadow around a window whose frame is `window_geometry`.
  void FollowWindow(const QRect& window_geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  int margin_;
};

}  // namespace lite_installer
