/*
 * Connects the toolkit's image and canvas types to Qt. Decoded bytes become a QtDecodedImage in
 * premultiplied ARGB32, and QtCanvas draws those images, or fills rectangles, through a borrowed
 * QPainter.
 */
#include "ui/qt/qt_image.h"

#include "ui/qt/qt_convert.h"

namespace lite_installer {

std::shared_ptr<const DecodedImage> DecodeQtImage(std::string_view bytes) {
  QImage image;
  // Empty input is turned down before Qt is asked to work out a format from no data.
  if (bytes.empty() ||
      !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
    return nullptr;
  }
  return std::make_shared<QtDecodedImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

QtCanvas::QtCanvas(QPainter& painter) : painter_(painter) {}

void QtCanvas::DrawImage(const DecodedImage& image, const RectF& source, const Rect& destination) {
  const auto* qt_image = dynamic_cast<const QtDecodedImage*>(&image);
  if (!qt_image || destination.IsEmpty()) return;
  // Saving and restoring the painter keeps the smooth-scaling hint from staying on the caller's
  // painter after this draw.
  painter_.save();
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter_.drawImage(QRectF(ToQRect(destination)), qt_image->image(),
                     QRectF(source.x, source.y, source.width, source.height));
  painter_.restore();
}

void QtCanvas::FillRect(const Rect& rect, Color color) {
  if (rect.IsEmpty()) return;
  painter_.fillRect(ToQRect(rect), ToQColor(color));
}

}  // namespace lite_installer
