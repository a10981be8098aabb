// Pictures decoded by Qt and a Qt painter as the model's canvas.
#pragma once

#include <QImage>
#include <QPainter>

#include "ui/toolkit.h"

namespace lite_installer {

// A decoded PNG or JPEG, kept premultiplied for fast drawing with alpha.
class QtDecodedImage : public DecodedImage {
 public:
  explicit QtDecodedImage(QImage image) : image_(std::move(image)) {}
  Size pixel_size() const override { return {image_.width(), image_.height()}; }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Decodes `bytes` (format sniffed from the data); null when Qt cannot read
// them as a picture.
std::shared_ptr<const DecodedImage> DecodeQtImage(std::string_view bytes);

// Draws on `painter` with smooth scaling and per-pixel alpha; images that
// are not QtDecodedImage draw nothing.
class QtCanvas : public Canvas {
 public:
  explicit QtCanvas(QPainter& painter);
  void DrawImage(const DecodedImage& image, const RectF& source, const Rect& destination) override;
  void FillRect(const Rect& rect, Color color) override;

 private:
  QPainter& painter_;
};

}  // namespace lite_installer
