// The installation window of the interactive role: the window model of
// main_window.h shown by the process's toolkit, reachable from other
// processes of the user (the browser's setup program, the browser, the
// elevated copy) through its message window.
#pragma once

#include <memory>

#include "ui/main_window.h"

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

class MainWindowPort;

class LiteMainWindow : public MainWindow {
 public:
  // With `interactive`, creates the window's Installer (the window as its
  // delegate) and starts its install thread at once: the archive downloads
  // while the first screen shows.
  LiteMainWindow(const BrandPackageInfo& brand, const DistribInfoParams& distrib, bool interactive);
  LiteMainWindow(const BrandPackageInfo& brand, const DistribInfoParams& distrib, bool interactive,
                 MainWindowEnvironment environment);
  ~LiteMainWindow() override;

  // Runs the window modally and returns its result (1, 2, 212 or 213).
  // When no window can be shown (no toolkit, no display) nothing is
  // installed: logged, and the result is 0. The install thread has ended
  // when this returns; installer_exit_code() is then the exit code of the
  // window's installer.
  int RunModal();
  int installer_exit_code() const { return installer_exit_code_; }

 private:
  int installer_exit_code_ = 400;
};

}  // namespace lite_installer
