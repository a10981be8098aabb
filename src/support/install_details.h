// `InstallDetails`: the process-wide install mode and product names that
// names, keys and paths are built from. Created on first use, never changed.
#pragma once

#include <string>
#include <string_view>

#include "base/file_util.h"

namespace installer {

struct InstallMode {
  std::u16string_view mode_suffix;  // appended to product keys and file names
};

class InstallDetails {
 public:
  static const InstallDetails& Get();

  // The primary mode of the install-mode table; no other mode is selected.
  const InstallMode& mode() const { return mode_; }
  std::u16string_view mode_suffix() const { return mode_.mode_suffix; }
  std::u16string_view company_name() const { return u"Tavrix"; }
  std::u16string_view product_name() const { return u"TavrixBrowser"; }
  // Class of the running browser's message-only window.
  std::u16string_view message_window_class() const { return u"TavrixBrowser_MessageWindow"; }

 private:
  InstallDetails() = default;
  InstallMode mode_{u""};
};

// The relative product path company/product (company + "\" + product on
// Windows), with the mode suffix appended when asked.
base::FilePath GetProductPathName(bool include_mode_suffix = false);

}  // namespace installer
