// The UI texts: string ids 400..510 of the string table in 16 languages.
//
// Lookup is by one exact language id (Windows LANGID); there is no fallback
// inside LoadUiString, so an id or a language the table lacks gives an empty
// text. "\n" in a text is a line break. Callers that must never show an
// empty box (message boxes and dialogs) use LoadUiStringOrEnglish.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lite_installer {

// The 16 languages of the string table, in ascending id order.
inline constexpr std::array<uint16_t, 16> kUiLanguageIds = {
    1028, 1029, 1031, 1033, 1036, 1040, 1041, 1046, 1049, 1055, 1058, 1087, 1091, 2052, 2070, 3082,
};
inline constexpr uint16_t kUiLanguageEnglish = 1033;
inline constexpr uint16_t kUiLanguageRussian = 1049;

// Ids of the table: 400..510 except the two unused ids 476 and 478 (109 ids).
inline constexpr int kFirstUiStringId = 400;
inline constexpr int kLastUiStringId = 510;
bool IsUiStringId(int id);

// The entry (id % 16) of string block (id / 16 + 1) in exactly `language_id`;
// empty when the block, the entry or the language is absent, or `id` is out
// of the 16-bit range.
std::u16string LoadUiString(int id, uint16_t language_id);

// LoadUiString, and when that is empty the English text of the same id.
std::u16string LoadUiStringOrEnglish(int id, uint16_t language_id);

}  // namespace lite_installer
