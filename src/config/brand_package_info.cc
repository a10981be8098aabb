#include "config/brand_package_info.h"

BrandPackageInfo::BrandPackageInfo(std::u16string dir) : base_dir(std::move(dir)) {}
BrandPackageInfo::~BrandPackageInfo() = default;

void BrandPackageInfo::Clear() {
  brand_id.clear();
  brand_name.clear();
  default_language.clear();
  language_id = 1033;
}

bool BrandPackageInfo::GetInfo(const std::u16string& /*brand_name*/) { return true; }

void BrandPackageInfo::ApplyDefaults() {
  if (brand_id.empty()) brand_id = "tavrix";
  if (brand_name.empty()) brand_name = brand_id;
  if (default_language.empty()) default_language = "en";
}
