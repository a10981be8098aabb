// The three font files built into the program (RT_FONT 2087, 2088, 2090),
// made available to this process for the life of the object.
//
// Each font is loaded in that order; a failure skips that font only and is
// logged (function "lite_installer::InstallationWindowThemeBase::
// InstallationWindowThemeBase"):
//   no such resource           ERROR "Unable to find font id=<id> in resources"
//   resource without bytes     ERROR "Unable to load font id=<id> from resources"
//   the toolkit refuses it     ERROR "Unable to add font id=<id>"
//   success                    INFO  "<count> font(s) added, id=<id>"
// The error lines carry the last system error text.
#pragma once

#include <vector>

#include "ui/toolkit.h"

namespace lite_installer {

inline constexpr int kEmbeddedFontIds[] = {2087, 2088, 2090};

class EmbeddedFonts {
 public:
  // `loader` null loads nothing.
  explicit EmbeddedFonts(FontLoader* loader);
  ~EmbeddedFonts();
  EmbeddedFonts(const EmbeddedFonts&) = delete;
  EmbeddedFonts& operator=(const EmbeddedFonts&) = delete;

  // Resource ids of the fonts that were added, in load order.
  const std::vector<int>& loaded_ids() const { return loaded_ids_; }

 private:
  FontLoader* loader_;
  std::vector<int> handles_;
  std::vector<int> loaded_ids_;
};

}  // namespace lite_installer
