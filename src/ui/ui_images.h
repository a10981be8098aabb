// Resource ids of the window's pictures and their sizes at 1x.
//
// The maker's files (resources/ui/) must match these sizes exactly: a 1x
// picture has the size below, a 2x picture twice it in each direction. A
// view checks what it decodes against DesignImageSize to catch a wrong file.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/geometry.h"

namespace lite_installer {

// Fonts (RT_FONT), loaded in this order.
inline constexpr int kFontQfTextId = 2087;
inline constexpr int kFontQfGeoMediumId = 2088;
inline constexpr int kFontQfGeoRegularId = 2090;

// Classic dialogs.
inline constexpr int kClassicDialogBackground = 104;
inline constexpr int kClassicButton1Sprite = 105;
inline constexpr int kClassicButton212Sprite = 106;
// Notice dialogs.
inline constexpr int kNoticeBackground = 2233;
inline constexpr int kNoticeYellowButton1x = 2234, kNoticeYellowButton2x = 2235;
inline constexpr int kNoticeGreyButton1x = 2236, kNoticeGreyButton2x = 2237;
inline constexpr int kNoticeClose1x = 2238, kNoticeClose2x = 2239;
inline constexpr int kNoticeShadowFirst = 2240;      // 2240..2247, Windows 8 and later
inline constexpr int kNoticeShadowFirstPre8 = 2248;  // 2248..2255
// Window icon group.
inline constexpr int kWindowIconGroup = 900;

// The size at 1x of picture `id` (for a 2x id, half its pixel size);
// nullopt for an id whose size the window does not fix (shadow pieces).
std::optional<Size> DesignImageSize(int id);
// Whether `id` is the 2x member of its pair (its pixels are twice the
// design size).
bool IsDoubleSizeImage(int id);
// Whether the picture is stored as JPEG (the slides before Windows 8).
bool IsJpegImage(int id);

}  // namespace lite_installer
