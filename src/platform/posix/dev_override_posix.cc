#include "platform/dev_override.h"

#include <stdlib.h>

#include "build_config.h"

namespace platform {

bool DevOverridesEnabled() { return TAVRIX_DEV_OVERRIDE != 0; }

std::optional<std::string> GetDevOverride(std::string_view name) {
  if (!DevOverridesEnabled()) return std::nullopt;
  std::string variable = "TAVRIX_DEV_";
  variable.append(name);
  const char* value = getenv(variable.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
