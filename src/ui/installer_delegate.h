// The interface through which the install side talks to the window.
#pragma once

namespace lite_installer {

class InstallerDelegate {
 public:
  virtual ~InstallerDelegate() = default;
};

}  // namespace lite_installer
