/*
 * Registers the fonts stored among the program's own resources with a FontLoader, and removes them
 * again when the object dies. Each id is checked in the resource list, read, then handed to the
 * loader; any failure logs and skips only that id.
 */
#include "ui/embedded_fonts.h"

#include "platform/resources.h"
#include "support/logging.h"

namespace lite_installer {

namespace {

// Location string shared by every log line below.
constexpr char kFunction[] = "lite_installer::InstallationWindowThemeBase::InstallationWindowThemeBase";

// Whether the table has a font row `id` at all (an empty row is "found but
// not loadable").
bool HasFontResource(int id) {
  for (const platform::ResourceEntry& entry : platform::ListOwnResources()) {
    // Only entries with a numeric type and numeric name match; string-named entries are skipped.
    if (!entry.type_name && entry.type_id == platform::kResourceTypeFont && !entry.name && entry.id == id) return true;
  }
  return false;
}

}  // namespace

EmbeddedFonts::EmbeddedFonts(FontLoader* loader) : loader_(loader) {
  if (!loader_) return;
  for (int id : kEmbeddedFontIds) {
    if (!HasFontResource(id)) {
      TPLOG(ERROR, kFunction) << "Unable to find font id=" << id << " in resources";
      continue;
    }
    const std::string_view bytes = platform::FindOwnResource(platform::kResourceTypeFont, static_cast<uint16_t>(id));
    if (bytes.empty()) {
      TPLOG(ERROR, kFunction) << "Unable to load font id=" << id << " from resources";
      continue;
    }
    const std::optional<FontLoader::AddedFont> added = loader_->AddFontFromData(bytes);
    if (!added) {
      TPLOG(ERROR, kFunction) << "Unable to add font id=" << id;
      continue;
    }
    // Handle and id are recorded together, and only on success, so handles_ holds exactly the
    // fonts to remove.
    handles_.push_back(added->handle);
    loaded_ids_.push_back(id);
    TLOG(INFO, kFunction) << added->count << " font(s) added, id=" << id;
  }
}

EmbeddedFonts::~EmbeddedFonts() {
  // With a null loader the constructor adds nothing, so handles_ is empty and loader_ is never
  // used here.
  for (int handle : handles_) loader_->RemoveFont(handle);
}

}  // namespace lite_installer
