/*
 * Wraps ResourceBitmap::Load with a check of the decoded picture: a missing picture, or a pixel
 * size unlike the design size (doubled for a 2x id), is logged and appended to a process-wide list
 * under a mutex, which TakeViewBitmapProblems hands over and empties.
 */
#include "ui/qt/view_bitmaps.h"

#include <mutex>
#include <utility>

#include "support/logging.h"
#include "ui/ui_images.h"

namespace lite_installer {

namespace {

constexpr char kFn[] = "lite_installer::LoadViewBitmap";

struct Problems {
  std::mutex mutex;
  std::vector<std::string> list;
};

Problems& GetProblems() {
  // Allocated once and never deleted, so Record keeps working during static destruction.
  static Problems* problems = new Problems;  // lives until exit
  return *problems;
}

void Record(const std::string& text) {
  TLOG(ERROR, kFn) << text;
  Problems& problems = GetProblems();
  std::lock_guard lock(problems.mutex);
  problems.list.push_back(text);
}

}  // namespace

ResourceBitmap LoadViewBitmap(const ImagePair& pair, double scale, ImageDecoder& decoder) {
  ResourceBitmap bitmap = ResourceBitmap::Load(pair, scale, decoder);
  const ImageChoice choice = ChooseImage(pair, scale);
  // A pair with no usable id is not a problem: the empty bitmap comes back unrecorded.
  if (choice.id == 0) return bitmap;
  if (bitmap.IsEmpty()) {
    Record("Picture id=" + std::to_string(choice.id) + " is missing or unreadable");
    return bitmap;
  }
  // Ids without a design size get no size check.
  if (const std::optional<Size> design = DesignImageSize(choice.id)) {
    const int factor = IsDoubleSizeImage(choice.id) ? 2 : 1;
    const Size expected{design->width * factor, design->height * factor};
    const Size actual = bitmap.pixel_size();
    if (actual != expected) {
      Record("Picture id=" + std::to_string(choice.id) + " is " + std::to_string(actual.width) + "x" +
             std::to_string(actual.height) + ", expected " + std::to_string(expected.width) + "x" +
             std::to_string(expected.height));
    }
  }
  return bitmap;
}

std::vector<std::string> TakeViewBitmapProblems() {
  Problems& problems = GetProblems();
  std::lock_guard lock(problems.mutex);
  return std::exchange(problems.list, {});
}

}  // namespace lite_installer
