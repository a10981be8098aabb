#include "ui/ui_strings.h"

#include "platform/resources.h"

namespace lite_installer {

bool IsUiStringId(int id) { return id >= kFirstUiStringId && id <= kLastUiStringId && id != 476 && id != 478; }

std::u16string LoadUiString(int id, uint16_t language_id) {
  // The table is keyed by string id; block id / 16 + 1, entry id % 16 is
  // the same string.
  if (id < 0 || id > 0xFFFF) return {};
  return platform::LoadOwnString(static_cast<uint16_t>(id), language_id);
}

std::u16string LoadUiStringOrEnglish(int id, uint16_t language_id) {
  std::u16string text = LoadUiString(id, language_id);
  if (text.empty() && language_id != kUiLanguageEnglish) text = LoadUiString(id, kUiLanguageEnglish);
  return text;
}

}  // namespace lite_installer
