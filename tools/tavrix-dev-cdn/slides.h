// The background slides the development CDN serves: pictures drawn for
// this repository (tools/ui-assets/generate.py --cdn-slides) and kept in
// tools/tavrix-dev-cdn/slides/, a light and a dark set of 2x PNG files
// numbered from 02 (01 is the installer's built-in promotional slide).
#pragma once

#include <string>

#include "base/file_util.h"

namespace dev_cdn {

// tools/tavrix-dev-cdn/slides of the source tree, found upward from this
// program's directory; empty when not found.
base::FilePath FindSlidesDir();

// The file that answers a request path, or empty when none does. The
// installer asks for <slide folder>x2/<NN>.png under the download origin
// (here /download/...), the slide folder ending in "dark/<language>/" in
// the dark theme: such a path names `slides_dir`/dark/x2/<NN>.png, any other
// slide folder under /download/browser/installer/ the light set. Names are
// two or more digits; nothing else (no "..", no other extension) matches.
base::FilePath SlideFileFor(const base::FilePath& slides_dir, const std::string& path);

}  // namespace dev_cdn
