// The installer's own resources: the data built into its executable.
//
//   FindOwnResource     FindResourceW + LoadResource + LockResource +
//                       SizeofResource on the own module
//   FindOwnResourceEx   the same with FindResourceExW (one exact language)
//   LoadOwnString       the entry (id % 16) of string block (id / 16 + 1)
//                       of one exact language (FindResourceExW, RT_STRING)
//
// On this platform the resources are a table generated at build time from
// the maker's files in resources/ (see resources/resources.json) and linked
// into every program of the project. The bytes live as long as the process.
// Pictures (RT_RCDATA) are PNG or JPEG files and fonts (RT_FONT) TrueType or
// OpenType files, as they are on the system; an icon group (RT_GROUP_ICON)
// holds a whole .ico file with all its sizes, since this platform has no
// separate RT_ICON entries to point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Standard resource types (the system's RT_* numbers).
inline constexpr uint16_t kResourceTypeIcon = 3;        // RT_ICON
inline constexpr uint16_t kResourceTypeDialog = 5;      // RT_DIALOG
inline constexpr uint16_t kResourceTypeString = 6;      // RT_STRING
inline constexpr uint16_t kResourceTypeFont = 8;        // RT_FONT
inline constexpr uint16_t kResourceTypeRcData = 10;     // RT_RCDATA
inline constexpr uint16_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON
inline constexpr uint16_t kResourceTypeVersion = 16;    // RT_VERSION

// The language-neutral language id (LANG_NEUTRAL, SUBLANG_NEUTRAL).
inline constexpr uint16_t kLanguageNeutral = 0;

// A resource type or name: an integer id (MAKEINTRESOURCE) or a text.
// Text names compare case-insensitively (ASCII), as the system stores them
// in upper case. The text is not copied: it must outlive the call.
class ResourceName {
 public:
  constexpr ResourceName(uint16_t id) : id_(id) {}
  constexpr ResourceName(std::string_view name) : name_(name), is_name_(true) {}
  constexpr ResourceName(const char* name) : name_(name), is_name_(true) {}
  ResourceName(const std::string& name) : name_(name), is_name_(true) {}

  bool is_name() const { return is_name_; }
  uint16_t id() const { return id_; }
  std::string_view name() const { return name_; }

 private:
  uint16_t id_ = 0;
  std::string_view name_;
  bool is_name_ = false;
};

// One row of the table. A null type_name / name means the integer id.
// Strings (kResourceTypeString) are stored one per row, keyed by the
// string id, as UTF-8.
struct ResourceEntry {
  uint16_t type_id;
  const char* type_name;
  uint16_t id;
  const char* name;
  uint16_t language;
  const unsigned char* data;
  size_t size;
};

// The bytes of the resource; empty when there is none (or it is empty).
// Without a language the language-neutral entry is preferred, then the
// first entry of any language.
std::string_view FindOwnResource(const ResourceName& type, const ResourceName& name);
std::string_view FindOwnResourceEx(const ResourceName& type, const ResourceName& name, uint16_t language);
// String `id` in exactly `language`; empty when that language lacks it.
std::u16string LoadOwnString(uint16_t id, uint16_t language);

// Every row of the table in effect (for listing and tests).
std::vector<ResourceEntry> ListOwnResources();

// Tests: replaces the table for the life of the object (not thread-safe;
// scopes nest). The rows' bytes must outlive it.
class ScopedResourceTableForTesting {
 public:
  explicit ScopedResourceTableForTesting(std::vector<ResourceEntry> entries);
  ~ScopedResourceTableForTesting();
  ScopedResourceTableForTesting(const ScopedResourceTableForTesting&) = delete;
  ScopedResourceTableForTesting& operator=(const ScopedResourceTableForTesting&) = delete;

 private:
  std::vector<ResourceEntry> entries_;
  const std::vector<ResourceEntry>* previous_;
};

// The generated table (rows, then a count); defined by the build.
namespace resource_table {
extern const ResourceEntry kEntries[];
extern const size_t kEntryCount;
}  // namespace resource_table

}  // namespace platform
