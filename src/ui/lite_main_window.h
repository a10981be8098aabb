// The installation window of the interactive role.
#pragma once

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

class LiteMainWindow {
 public:
  LiteMainWindow(const BrandPackageInfo& brand, const DistribInfoParams& distrib, bool interactive);
  ~LiteMainWindow();
  // Runs the window modally. 1 when the installation completed; then
  // installer_exit_code() is the exit code of the window's installer.
  int RunModal();
  int installer_exit_code() const { return installer_exit_code_; }

 private:
  int installer_exit_code_ = 400;
};

}  // namespace lite_installer
