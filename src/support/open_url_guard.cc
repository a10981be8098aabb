#include "support/open_url_guard.h"

#include "base/strings.h"

namespace installer {

std::string DescribeOpenUrlFault(const OpenUrlFault& fault) {
  std::string text = "Exception with code=" + std::to_string(fault.code);
  if (!fault.dll_name.empty()) text += "dll_name=" + fault.dll_name;
  if (!fault.proc_name.empty()) text += "proc_name=" + fault.proc_name;
  return text;
}

bool IsCryptoProFault(const OpenUrlFault& fault) {
  return fault.code == kDelayLoadModuleNotFound && base::ToLowerASCII(fault.dll_name) == "cplib.dll" &&
         base::ToLowerASCII(fault.proc_name).find("cryptopro") != std::string::npos;
}

}  // namespace installer
