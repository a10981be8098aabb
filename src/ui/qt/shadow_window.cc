/*
 * Renders the dialog's shadow once into an image and shows it in a click-through window placed
 * around the dialog. ComposeShadow paints each non-empty piece into its ShadowPieceRects place on
 * a transparent image that is margin larger on every side. ShadowWindow keeps that image and sits
 * margin up and left of the dialog's frame.
 */
#include "ui/qt/shadow_window.h"

#include <QPainter>

#include "ui/qt/qt_image.h"

namespace lite_installer {

QImage ComposeShadow(const std::array<ResourceBitmap, kShadowPieceCount>& pieces, Size size, int margin, int inset) {
  QImage image(size.width + 2 * margin, size.height + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QtCanvas canvas(painter);
  const auto rects = ShadowPieceRects(size.width, size.height, margin, inset);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].IsEmpty() && !rects[i].IsEmpty()) pieces[i].Draw(canvas, rects[i]);
  }
  return image;
}

ShadowWindow::ShadowWindow(QImage image, int margin) : QWidget(nullptr), image_(std::move(image)), margin_(margin) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                 Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  resize(image_.size());
}

void ShadowWindow::FollowWindow(const QRect& window_geometry) {
  move(window_geometry.topLeft() - QPoint(margin_, margin_));
}

void ShadowWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode writes the image's alpha straight into the translucent window instead of blending
  // it over whatever the window already held.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, image_);
}

}  // namespace lite_installer
