#include "stats/stats_origin.h"

#include <optional>

#include "build_config.h"
#include "platform/dev_override.h"

namespace installer {

std::string GetStatsOrigin() {
  if (std::optional<std::string> origin = platform::GetDevOverride("ORIGIN_STATS"); origin && !origin->empty()) {
    return *origin;
  }
  return TAVRIX_ORIGIN_STATS;
}

}  // namespace installer
