// Pictures from the program's own resources, chosen and sized for the UI
// scale factor.
//
// An image comes as a pair of RT_RCDATA resource ids: the 1x picture and the
// 2x picture (either may be 0 = none). Load picks one member:
//   the 2x picture when the 1x id is 0, or when the scale is not 1 and a 2x
//   id exists; otherwise the 1x picture.
// The chosen picture's drawing factor k is scale / 2 for a 2x picture and
// scale for a 1x picture: it is drawn k times its pixel size, so width() and
// height() are ceil(pixel size × k), and a source rectangle given in those
// drawn units maps to source / k in the picture's pixels.
//
// Decoding failure is logged once per load as ERROR "Failed to load a bitmap"
// (function "lite_installer::ResourceBitmap::Load"); the bitmap then stays
// empty: zero size, draws nothing.
#pragma once

#include <memory>
#include <string_view>

#include "ui/geometry.h"
#include "ui/toolkit.h"

namespace lite_installer {

struct ImagePair {
  int id_1x = 0;
  int id_2x = 0;
  bool operator==(const ImagePair&) const = default;
};

// Which member of `pair` Load uses at `scale`, and its drawing factor.
struct ImageChoice {
  int id = 0;  // 0: the pair has no usable id
  bool is_2x = false;
  double factor = 0;  // k
  bool operator==(const ImageChoice&) const = default;
};
ImageChoice ChooseImage(const ImagePair& pair, double scale);

class ResourceBitmap {
 public:
  ResourceBitmap() = default;

  // Loads the member of `pair` chosen for `scale` from RT_RCDATA.
  static ResourceBitmap Load(const ImagePair& pair, double scale, ImageDecoder& decoder);
  // Load at the process's scale (GetUiScaleFactor).
  static ResourceBitmap Load(const ImagePair& pair, ImageDecoder& decoder);
  // A picture given as bytes (a downloaded slide), drawn with `factor`
  // (slides use scale × 0.5). Same logging as Load.
  static ResourceBitmap FromBytes(std::string_view bytes, double factor, ImageDecoder& decoder);
  // A picture the caller decoded (and logs about), drawn with `factor`;
  // empty when `image` is null.
  static ResourceBitmap FromImage(std::shared_ptr<const DecodedImage> image, double factor);

  // The same picture, when its factor is below 1, resampled once to its
  // drawn size and then drawn with factor 1: the same width(), height() and
  // drawing, with a fraction of the pixels to keep in memory and to scale at
  // each paint (a downloaded 2x slide at scale 1 keeps a quarter). A copy of
  // this bitmap when the factor is not below 1 or `decoder` does not
  // resample.
  ResourceBitmap ReducedToDrawnSize(ImageDecoder& decoder) const;

  bool IsEmpty() const { return !image_; }
  // The resource id in use (0 for FromBytes or an empty bitmap).
  int resource_id() const { return resource_id_; }
  bool is_2x() const { return is_2x_; }
  double factor() const { return factor_; }
  // ceil(pixel size × k); 0 when empty.
  int width() const;
  int height() const;
  Size size() const { return {width(), height()}; }
  // The picture's own pixel size; 0 × 0 when empty.
  Size pixel_size() const;
  const DecodedImage* image() const { return image_.get(); }

  // The part of the picture (in its pixels) that a source rectangle in drawn
  // units covers: each coordinate divided by k.
  RectF SourceInPixels(const Rect& source) const;
  // Draws `source` (drawn units) into `destination` (device pixels); nothing
  // when empty.
  void Draw(Canvas& canvas, const Rect& destination, const Rect& source) const;
  // Draws the whole picture into `destination`.
  void Draw(Canvas& canvas, const Rect& destination) const;

 private:
  std::shared_ptr<const DecodedImage> image_;
  int resource_id_ = 0;
  bool is_2x_ = false;
  double factor_ = 0;
};

}  // namespace lite_installer
