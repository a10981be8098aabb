// Where the brand and partner documents come from: the packages built into
// the installer, the choice of the brand package, the package files handed
// to the browser's setup program, and the registry hand-over.
#include <array>
#include <string>

#include "base/file_util.h"
#include "base/strings.h"
#include "config/brand_package_info.h"
#include "platform/cabinet.h"
#include "platform/locale.h"
#include "platform/resources.h"
#include "support/logging.h"
#include "support/registry_helpers.h"

namespace {

constexpr char kGetInfo[] = "BrandPackageInfo::GetInfo";
constexpr char kGetInfoFromResources[] = "BrandPackageInfo::GetInfoFromResources";
constexpr char kAutodetect[] = "(anonymous namespace)::AutodetectBrandName";

constexpr char kPackageResourceType[] = "BIN";
constexpr uint16_t kDefaultBrandPackageId = 319;
constexpr uint16_t kPartnerPackageId = 320;
constexpr char kDefaultBrandName[] = "tavrix";

struct AutodetectRow {
  const char* region;    // empty: any
  const char* language;  // empty: any
  const char* brand_name;
};

constexpr std::array<AutodetectRow, 8> kAutodetectTable = {{
    {"RU", "uk", "ua_uk"},
    {"RU", "", "tavrix"},
    {"UA", "ru", "ua_ru"},
    {"UA", "", "ua_uk"},
    {"TR", "", "tb"},
    {"", "ru", "tavrix"},
    {"", "uk", "ua_uk"},
    {"", "tr", "tb"},
}};

bool CellMatches(std::string_view cell, std::string_view value) { return cell.empty() || cell == value; }

std::string AutodetectBrandName() {
  const std::string region = platform::GetUserGeoIso2Code();
  TLOG(INFO, kAutodetect) << "User region: " << region;
  const std::string language = UiLanguageCode();
  TLOG(INFO, kAutodetect) << "User locale: " << language;
  for (const AutodetectRow& row : kAutodetectTable) {
    if (CellMatches(row.region, region) && CellMatches(row.language, language)) {
      TLOG(INFO, kAutodetect) << "Detected brand-name: " << row.brand_name;
      return row.brand_name;
    }
  }
  TLOG(INFO, kAutodetect) << "Didn't found brand-name. Use default: " << kDefaultBrandName;
  return kDefaultBrandName;
}

std::string_view LoadPackage(const platform::ResourceName& name) {
  return platform::FindOwnResource(kPackageResourceType, name);
}

// Writes a package file for the setup program; true when its path may be
// handed over. Without a path (no temporary directory) nothing is written,
// least of all into the current directory. A file that cannot be written
// is removed, so that a package of an earlier run is never handed over in
// place of this run's; when even that fails, the path is not handed over.
bool WritePackageFile(const std::u16string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const base::FilePath file = base::PathFromUTF16(path);
  if (base::WriteFileAtomically(file, bytes)) return true;
  TPLOG(ERROR, kGetInfoFromResources) << "Failed to write package file: " << path;
  return base::DeleteFile(file);
}

}  // namespace

void BrandPackageInfo::GetInfo(const std::u16string& brand_name) {
  Clear();
  RemoveFromRegistry();
  Clear();
  // Without a temporary directory the packages are applied from memory
  // only: there is no file to hand over.
  if (!base_dir_.empty()) brand_package_path_ = base_dir_ + u"BrandFile";
  TLOG(INFO, kGetInfo) << "Brand package path: " << brand_package_path_;
  if (!base_dir_.empty()) partner_package_path_ = base_dir_ + u"PartnerFile";
  TLOG(INFO, kGetInfo) << "Partner package path: " << partner_package_path_;
  GetInfoFromResources(brand_name);
}

void BrandPackageInfo::GetInfoFromResources(const std::u16string& brand_name) {
  const std::string_view partner = LoadPackage(kPartnerPackageId);
  if (!partner.empty()) {
    TLOG(INFO, kGetInfoFromResources) << "Extract Partner package: " << partner_package_path_ << " [" << partner.size()
                                      << "B]";
    partner_package_extracted_ = WritePackageFile(partner_package_path_, partner);
    if (!partner_package_extracted_) partner_package_path_.clear();
    ApplyPackage(partner, "partner_config");
  } else {
    TLOG(WARNING, kGetInfoFromResources) << "Partner package is empty.";
  }

  std::string_view brand;
  if (brand_name == u"auto") {
    const std::string name = base::ToUpperASCII(AutodetectBrandName());
    TLOG(INFO, kGetInfoFromResources) << "Fetching autodetected " << name << " package";
    brand = LoadPackage("BRAND_" + name);
  } else if (!brand_name.empty()) {
    TLOG(INFO, kGetInfoFromResources) << "Fetching defined" << brand_name << " package";
    brand = LoadPackage("BRAND_" + base::UTF16ToUTF8(base::ToUpperASCII(brand_name)));
  }
  if (brand.empty()) {
    TLOG(INFO, kGetInfoFromResources) << "Fetching default package";
    brand = LoadPackage(kDefaultBrandPackageId);
  }

  if (!brand.empty()) {
    TLOG(INFO, kGetInfoFromResources) << "Extract Brand package: " << brand_package_path_ << " [" << brand.size()
                                      << "B]";
    brand_package_extracted_ = WritePackageFile(brand_package_path_, brand);
    if (!brand_package_extracted_) brand_package_path_.clear();
    ApplyPackage(brand, "brand_config");
  } else {
    TLOG(WARNING, kGetInfoFromResources) << "Brand package is empty.";
  }
}

void BrandPackageInfo::ApplyPackage(std::string_view package, const std::string& document_name) {
  platform::CabinetFiles files;
  platform::ExtractCabinetFile(package, document_name, &files);
  const auto it = files.find(document_name);
  if (it == files.end()) return;
  ApplyBrandInfo(it->second);
  LogBrandInfo();
}

bool BrandPackageInfo::SaveLanguageToRegistry() const {
  return StoreProductValue(u"lang", base::WidenBytes(default_language_));
}

bool BrandPackageInfo::SaveToRegistry() const {
  bool ok = StoreProductValue(u"brand", base::WidenBytes(brand_name_));
  // No path: no file of this run to point the setup program at.
  if (!brand_package_path_.empty()) ok = StoreProductValue(u"BrandFile", brand_package_path_) && ok;
  if (partner_package_extracted_) ok = StoreProductValue(u"PartnerFile", partner_package_path_) && ok;
  return ok;
}

void BrandPackageInfo::RemoveFromRegistry() const {
  RemoveProductValue(u"brand");
  RemoveProductValue(u"BrandFile");
  RemoveProductValue(u"PartnerFile");
}
