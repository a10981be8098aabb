// The view's picture loading: ResourceBitmap::Load plus a check of what was
// decoded against the window design.
//
// A picture that is missing, or whose pixel size is not the size the design
// fixes for its id (twice it for a 2x id), is a broken build: it is logged
// (ERROR, function "lite_installer::LoadViewBitmap") and recorded, so the
// screenshot checks fail on it. The bitmap is returned as loaded either way
// (a missing one draws nothing).
#pragma once

#include <string>
#include <vector>

#include "ui/resource_bitmap.h"
#include "ui/toolkit.h"

namespace lite_installer {

ResourceBitmap LoadViewBitmap(const ImagePair& pair, double scale, ImageDecoder& decoder);

// The problems recorded since the last call, one text each; clears them.
std::vector<std::string> TakeViewBitmapProblems();

}  // namespace lite_installer
