// The merged brand and partner configuration of this copy, created once by
// the run sequence and read by nearly every part of the installer.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_util.h"

class BrandPackageInfo {
 public:
  // `base_dir` is the directory the packages are written to (the user's
  // temporary directory, with a trailing separator).
  explicit BrandPackageInfo(std::u16string base_dir);
  virtual ~BrandPackageInfo();
  virtual void Clear();

  // Loads the partner package and the named (or chosen) brand package.
  bool GetInfo(const std::u16string& brand_name);
  // Fills every empty field that has a default.
  void ApplyDefaults();

  // The brand's default for usage statistics (not set means "do not send").
  bool send_statistics_by_default() const { return send_statistics_by_default_; }

  std::string brand_id;
  std::string brand_name;
  std::string default_language;
  uint16_t language_id = 1033;
  std::u16string base_dir;

 protected:
  bool send_statistics_by_default_ = false;
};
