/*
 * ChooseImage picks a pair member and its drawing factor; Load finds that member in RT_RCDATA and
 * decodes it, while FromBytes and FromImage wrap given bytes or a decoded image. Bitmaps share the
 * decoded image through a shared_ptr, report a drawn size of pixels times factor rounded up, and
 * map drawn-unit sources back to pixels when drawing.
 */
#include "ui/resource_bitmap.h"

#include <cmath>

#include "platform/resources.h"
#include "support/logging.h"
#include "ui/ui_scale.h"

namespace lite_installer {

namespace {

constexpr char kLoadFunction[] = "lite_installer::ResourceBitmap::Load";

// ceil(pixels × factor), tolerant of the binary error in products such as
// 393 × 0.625 that are whole in decimal.
int DrawnLength(int pixels, double factor) {
  const double drawn = pixels * factor;
  const double nearest = std::round(drawn);
  // 786 × 0.625 = 491.25 gives 492; a product within 1e-9 of a whole number is taken as that
  // number rather than rounded up by one.
  if (std::abs(drawn - nearest) < 1e-9) return static_cast<int>(nearest);
  return static_cast<int>(std::ceil(drawn));
}

}  // namespace

ImageChoice ChooseImage(const ImagePair& pair, double scale) {
  // 2x is used with no 1x id, or at any scale other than exactly 1 when a 2x id exists; lacking a
  // 2x id then yields the empty choice.
  const bool use_2x = pair.id_1x == 0 || (scale != 1.0 && pair.id_2x != 0);
  if (use_2x) {
    if (pair.id_2x == 0) return {};
    // At scale 1.25 the 2x member gets factor 0.625.
    return {pair.id_2x, true, scale / 2};
  }
  return {pair.id_1x, false, scale};
}

ResourceBitmap ResourceBitmap::Load(const ImagePair& pair, double scale, ImageDecoder& decoder) {
  const ImageChoice choice = ChooseImage(pair, scale);
  ResourceBitmap bitmap;
  if (choice.id == 0) return bitmap;
  const std::string_view bytes =
      platform::FindOwnResource(platform::kResourceTypeRcData, static_cast<uint16_t>(choice.id));
  std::shared_ptr<const DecodedImage> image;
  // Empty resource bytes skip decoding and end in the same logged failure as an undecodable
  // picture.
  if (!bytes.empty()) image = decoder.DecodeImage(bytes);
  if (!image) {
    TPLOG(ERROR, kLoadFunction) << "Failed to load a bitmap";
    return bitmap;
  }
  bitmap.image_ = std::move(image);
  bitmap.resource_id_ = choice.id;
  bitmap.is_2x_ = choice.is_2x;
  bitmap.factor_ = choice.factor;
  return bitmap;
}

ResourceBitmap ResourceBitmap::Load(const ImagePair& pair, ImageDecoder& decoder) {
  return Load(pair, GetUiScaleFactor(), decoder);
}

ResourceBitmap ResourceBitmap::FromBytes(std::string_view bytes, double factor, ImageDecoder& decoder) {
  std::shared_ptr<const DecodedImage> image;
  if (!bytes.empty()) image = decoder.DecodeImage(bytes);
  if (!image) TPLOG(ERROR, kLoadFunction) << "Failed to load a bitmap";
  return FromImage(std::move(image), factor);
}

ResourceBitmap ResourceBitmap::FromImage(std::shared_ptr<const DecodedImage> image, double factor) {
  ResourceBitmap bitmap;
  if (!image) return bitmap;
  bitmap.image_ = std::move(image);
  bitmap.factor_ = factor;
  return bitmap;
}

ResourceBitmap ResourceBitmap::ReducedToDrawnSize(ImageDecoder& decoder) const {
  // A factor at or above 1 would not shrink the picture, so the bitmap is returned unchanged.
  if (!image_ || factor_ <= 0 || factor_ >= 1) return *this;
  std::shared_ptr<const DecodedImage> reduced = decoder.ResizeImage(*image_, size());
  // A decoder that cannot resample, or returns another size, leaves the original bitmap.
  if (!reduced || reduced->pixel_size() != size()) return *this;
  ResourceBitmap bitmap = FromImage(std::move(reduced), 1.0);
  bitmap.resource_id_ = resource_id_;
  bitmap.is_2x_ = is_2x_;
  return bitmap;
}

Size ResourceBitmap::pixel_size() const { return image_ ? image_->pixel_size() : Size{}; }

int ResourceBitmap::width() const { return image_ ? DrawnLength(image_->pixel_size().width, factor_) : 0; }

int ResourceBitmap::height() const { return image_ ? DrawnLength(image_->pixel_size().height, factor_) : 0; }

RectF ResourceBitmap::SourceInPixels(const Rect& source) const {
  if (!image_ || factor_ <= 0) return {};
  // With k = 0.625, a 25-wide drawn source becomes 40 pixels.
  return {source.left / factor_, source.top / factor_, source.width() / factor_, source.height() / factor_};
}

void ResourceBitmap::Draw(Canvas& canvas, const Rect& destination, const Rect& source) const {
  if (!image_ || factor_ <= 0) return;
  canvas.DrawImage(*image_, SourceInPixels(source), destination);
}

void ResourceBitmap::Draw(Canvas& canvas, const Rect& destination) const {
  Draw(canvas, destination, Rect{0, 0, width(), height()});
}

}  // namespace lite_installer
