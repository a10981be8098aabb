// The installer core: downloads, verifies and runs the browser's setup
// program. Exit codes: 400 at construction, 401 when the setup archive was
// not obtained, 402 when its verification failed, otherwise the setup
// program's own exit code.
#pragma once

#include <cstdint>

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {
class InstallerDelegate;
}

class Installer {
 public:
  static constexpr int kExitCodeInitial = 400;
  static constexpr int kExitCodeModuleNotObtained = 401;
  static constexpr int kExitCodeVerificationFailed = 402;

  Installer(lite_installer::InstallerDelegate* delegate, const BrandPackageInfo& brand,
            const DistribInfoParams& distrib, bool async_tasks_enabled);
  virtual ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  void set_make_default(bool value) { make_default_ = value; }
  void set_send_statistics(bool value) { send_statistics_ = value; }
  void set_install_zupin(bool value) { install_zupin_ = value; }

  // Runs the whole installation on the calling thread.
  void RunSynchronously();
  int exit_code() const { return exit_code_; }

 private:
  lite_installer::InstallerDelegate* delegate_;
  const BrandPackageInfo& brand_;
  const DistribInfoParams& distrib_;
  bool async_tasks_enabled_;
  bool make_default_ = false;
  bool send_statistics_ = false;
  bool install_zupin_ = true;
  int exit_code_ = kExitCodeInitial;
};
