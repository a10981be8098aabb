#include "config/distrib_info_params.h"

DistribInfoParams::DistribInfoParams() = default;
DistribInfoParams::~DistribInfoParams() = default;

std::string DistribInfoParams::GetValue(std::string_view key) const {
  auto it = params_.find(std::string(key));
  return it == params_.end() ? std::string() : it->second;
}

bool DistribInfoParams::Load() { return true; }
