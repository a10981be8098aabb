/*
 * Maps installer slide requests onto PNG files of a light and a dark set kept in the source tree,
 * which FindSlidesDir finds by walking up from the executable's directory.
 */
#include "slides.h"

#include <cctype>

#include "base/strings.h"
#include "platform/process.h"

namespace dev_cdn {

namespace {

constexpr char kSlidePrefix[] = "/download/browser/installer/";
constexpr char kPictureFolder[] = "/x2/";

}  // namespace

base::FilePath FindSlidesDir() {
  base::FilePath dir = platform::GetOwnExecutablePath().parent_path();
  for (int level = 0; level < 6 && !dir.empty(); ++level) {
    base::FilePath candidate = dir / "tools" / "tavrix-dev-cdn" / "slides";
    if (base::PathExists(candidate / "light")) return candidate;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return {};
}

base::FilePath SlideFileFor(const base::FilePath& slides_dir, const std::string& path) {
  if (slides_dir.empty() || !base::StartsWith(path, kSlidePrefix) || !base::EndsWith(path, ".png")) return {};
  const size_t folder = path.rfind(kPictureFolder);
  // sizeof counts the terminating NUL: the prefix has 28 characters, so 27 is its trailing slash,
  // and /download/browser/installer/x2/02.png is the shortest folder accepted.
  if (folder == std::string::npos || folder < sizeof(kSlidePrefix) - 2) return {};
  const std::string name = path.substr(folder + sizeof(kPictureFolder) - 1);
  const std::string number = name.substr(0, name.size() - 4);
  if (number.size() < 2) return {};
  for (char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  const std::string slide_folder = path.substr(0, folder + 1);
  // For /download/browser/installer/dark/en/x2/03.png the folder contains /dark/, so the answer is
  // dark/x2/03.png.
  const bool dark = slide_folder.find("/dark/") != std::string::npos;
  const base::FilePath file = slides_dir / (dark ? "dark" : "light") / "x2" / name;
  return base::PathExists(file) ? file : base::FilePath();
}

}  // namespace dev_cdn
