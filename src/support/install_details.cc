#include "support/install_details.h"

namespace installer {

const InstallDetails& InstallDetails::Get() {
  static const InstallDetails details;
  return details;
}

base::FilePath GetProductPathName(bool include_mode_suffix) {
  const InstallDetails& details = InstallDetails::Get();
  std::u16string product(details.product_name());
  if (include_mode_suffix) product.append(details.mode_suffix());
  return base::PathFromUTF16(details.company_name()) / base::PathFromUTF16(product);
}

}  // namespace installer
