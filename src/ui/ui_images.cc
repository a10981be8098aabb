#include "ui/ui_images.h"

namespace lite_installer {

namespace {

constexpr Size kWindow{802, 430};

struct Span {
  int first;
  int last;
  Size size;
};

// Pictures whose size the window fixes, by id range (both members of a pair
// share the 1x size here).
constexpr Span kSizes[] = {
    {104, 104, {410, 186}},    // classic dialog background
    {105, 106, {360, 28}},     // classic button sprites
    {2019, 2020, {96, 16}},    // light checkbox sprite
    {2021, 2028, kWindow},     // light backgrounds and slides before Windows 8 (JPEG)
    {2030, 2031, {60, 20}},    // light close sprite
    {2034, 2035, {60, 20}},    // light minimize sprite
    {2036, 2037, {20, 20}},    // light minimize placeholder
    {2038, 2041, {393, 4}},    // light progress fill and track
    {2068, 2075, kWindow},     // light backgrounds and slides
    {2233, 2233, {460, 234}},  // notice dialog background
    {2234, 2237, {300, 35}},   // notice button sprites
    {2238, 2239, {60, 20}},    // notice close sprite
    {2270, 2270, {420, 48}},   // light Install sprite
    {2271, 2274, {160, 22}},   // light logos
    {2300, 2305, kWindow},     // dark backgrounds and slides
    {2306, 2306, {420, 48}},   // dark Install sprite
    {2307, 2307, {60, 20}},    // dark close sprite
    {2309, 2309, {60, 20}},    // dark minimize sprite
    {2310, 2310, {20, 20}},    // dark minimize placeholder
    {2311, 2311, {96, 16}},    // dark checkbox sprite
    {2312, 2313, {393, 4}},    // dark progress fill and track
    {2314, 2315, {160, 22}},   // dark logos
    {2328, 2333, kWindow},     // backgrounds of a skipped first screen
};

}  // namespace

std::optional<Size> DesignImageSize(int id) {
  for (const Span& span : kSizes) {
    if (id >= span.first && id <= span.last) return span.size;
  }
  return std::nullopt;
}

bool IsDoubleSizeImage(int id) {
  if (id == 2020) return true;
  if (id >= 2021 && id <= 2028) return id % 2 == 0;
  if (id >= 2030 && id <= 2041) return id % 2 == 1;
  if (id >= 2068 && id <= 2075) return id % 2 == 1;
  if (id >= 2234 && id <= 2239) return id % 2 == 1;
  if (id >= 2271 && id <= 2274) return id % 2 == 0;
  if (id >= 2283 && id <= 2290) return true;  // light shadow edges and corners, 2x
  if (id >= 2295 && id <= 2298) return true;  // light shadow corners before Windows 8, 2x
  if (id >= 2300 && id <= 2327) return true;  // the dark theme has 2x pictures only
  if (id >= 2328 && id <= 2331) return id % 2 == 1;
  if (id >= 2332 && id <= 2333) return true;
  return false;
}

bool IsJpegImage(int id) { return id >= 2021 && id <= 2028; }

}  // namespace lite_installer
