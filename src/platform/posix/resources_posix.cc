// On Linux the resources are a table generated at build time from
// the maker's files in resources/ (see resources/resources.json) and linked
// into every program of the project. The bytes live as long as the process.

#include "platform/resources.h"

#include <utility>

#include "base/strings.h"

namespace platform {

namespace {

// The table that replaces the generated one in tests; null in a program.
const std::vector<ResourceEntry>* g_override = nullptr;

struct Table {
  const ResourceEntry* begin;
  const ResourceEntry* end;
};

Table CurrentTable() {
  if (g_override) return {g_override->data(), g_override->data() + g_override->size()};
  return {resource_table::kEntries, resource_table::kEntries + resource_table::kEntryCount};
}

bool Matches(const ResourceName& wanted, uint16_t id, const char* name) {
  if (wanted.is_name()) return name && base::EqualsCaseInsensitiveASCII(wanted.name(), name);
  return !name && wanted.id() == id;
}

bool Matches(const ResourceEntry& entry, const ResourceName& type, const ResourceName& name) {
  return Matches(type, entry.type_id, entry.type_name) && Matches(name, entry.id, entry.name);
}

std::string_view Bytes(const ResourceEntry& entry) {
  if (!entry.data) return {};
  return {reinterpret_cast<const char*>(entry.data), entry.size};
}

}  // namespace

std::string_view FindOwnResource(const ResourceName& type, const ResourceName& name) {
  const Table table = CurrentTable();
  const ResourceEntry* any = nullptr;
  for (const ResourceEntry* entry = table.begin; entry != table.end; ++entry) {
    if (!Matches(*entry, type, name)) continue;
    if (entry->language == kLanguageNeutral) return Bytes(*entry);
    if (!any) any = entry;
  }
  return any ? Bytes(*any) : std::string_view();
}

std::string_view FindOwnResourceEx(const ResourceName& type, const ResourceName& name, uint16_t language) {
  const Table table = CurrentTable();
  for (const ResourceEntry* entry = table.begin; entry != table.end; ++entry) {
    if (entry->language == language && Matches(*entry, type, name)) return Bytes(*entry);
  }
  return {};
}

std::u16string LoadOwnString(uint16_t id, uint16_t language) {
  return base::UTF8ToUTF16(FindOwnResourceEx(kResourceTypeString, id, language));
}

std::vector<ResourceEntry> ListOwnResources() {
  const Table table = CurrentTable();
  return {table.begin, table.end};
}

ScopedResourceTableForTesting::ScopedResourceTableForTesting(std::vector<ResourceEntry> entries)
    : entries_(std::move(entries)), previous_(g_override) {
  g_override = &entries_;
}

ScopedResourceTableForTesting::~ScopedResourceTableForTesting() { g_override = previous_; }

}  // namespace platform
