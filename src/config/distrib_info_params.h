// The distribution parameters of this copy: key/value text pairs from the
// "distr-info-params" switch or the tag of the executable.
#pragma once

#include <map>
#include <string>
#include <string_view>

class DistribInfoParams {
 public:
  using Params = std::map<std::string, std::string>;

  DistribInfoParams();
  virtual ~DistribInfoParams();
  // The value of `key`; empty when absent.
  virtual std::string GetValue(std::string_view key) const;

  // Loads the parameters once at start-up. Until the tag and the
  // "distr-info-params" switch are read, a copy has no parameters.
  bool Load();

  bool HasValue(std::string_view key) const { return params_.count(std::string(key)) != 0; }
  const Params& params() const { return params_; }
  const std::string& json_path() const { return json_path_; }

 protected:
  std::string json_path_;
  Params params_;
};
