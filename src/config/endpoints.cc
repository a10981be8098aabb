#include "config/endpoints.h"

#include <optional>

#include "build_config.h"
#include "platform/dev_override.h"

namespace lite_installer {
namespace {

struct EndpointInfo {
  Endpoint endpoint;
  const char* origin;
  const char* override_name;
};

constexpr EndpointInfo kEndpoints[] = {
    {Endpoint::kDownload, TAVRIX_ORIGIN_DOWNLOAD, "ORIGIN_DOWNLOAD"},
    {Endpoint::kLegal, TAVRIX_ORIGIN_LEGAL, "ORIGIN_LEGAL"},
    {Endpoint::kApi, TAVRIX_ORIGIN_API, "ORIGIN_API"},
    {Endpoint::kApiRegional, TAVRIX_ORIGIN_API_REGIONAL, "ORIGIN_API_REGIONAL"},
    {Endpoint::kNtp, TAVRIX_ORIGIN_NTP, "ORIGIN_NTP"},
    {Endpoint::kStats, TAVRIX_ORIGIN_STATS, "ORIGIN_STATS"},
    {Endpoint::kReport, TAVRIX_ORIGIN_REPORT, "ORIGIN_REPORT"},
    {Endpoint::kCrash, TAVRIX_ORIGIN_CRASH, "ORIGIN_CRASH"},
    {Endpoint::kSite, TAVRIX_ORIGIN_SITE, "ORIGIN_SITE"},
};

const EndpointInfo& Info(Endpoint endpoint) {
  for (const EndpointInfo& info : kEndpoints)
    if (info.endpoint == endpoint) return info;
  return kEndpoints[0];
}

std::optional<std::string> Override(const EndpointInfo& info) {
  std::optional<std::string> value = platform::GetDevOverride(info.override_name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view BuildOrigin(Endpoint endpoint) { return Info(endpoint).origin; }

std::string GetOrigin(Endpoint endpoint) {
  const EndpointInfo& info = Info(endpoint);
  if (std::optional<std::string> value = Override(info)) return *value;
  return info.origin;
}

std::string ApplyOriginOverrides(std::string_view url) {
  for (const EndpointInfo& info : kEndpoints) {
    std::string_view origin(info.origin);
    if (origin.empty() || url.substr(0, origin.size()) != origin) continue;
    if (url.size() > origin.size()) {
      char next = url[origin.size()];
      if (next != '/' && next != '?' && next != '#') continue;
    }
    if (std::optional<std::string> value = Override(info)) return *value + std::string(url.substr(origin.size()));
  }
  return std::string(url);
}

}  // namespace lite_installer
