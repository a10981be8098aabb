#include "ui/lite_main_window.h"

#include "pipeline/installer.h"
#include "support/logging.h"
#include "ui/main_window_port.h"
#include "ui/toolkit.h"
#include "ui/ui_scale.h"

namespace lite_installer {

namespace {

constexpr char kFn[] = "LiteMainWindow::RunModal";

MainWindowEnvironment SystemEnvironment(const BrandPackageInfo& brand, const DistribInfoParams& distrib) {
  MainWindowEnvironment environment = MainWindowEnvironment::FromSystem(brand, distrib);
  static SystemDialogActionRunner actions;
  environment.actions = &actions;
  // The toolkit starts here (the interactive role only): it fixes the
  // scale and decodes the pictures.
  environment.decoder = GetUiToolkit();
  environment.scale = GetUiScaleFactor();
  return environment;
}

}  // namespace

LiteMainWindow::LiteMainWindow(const BrandPackageInfo& brand, const DistribInfoParams& distrib, bool interactive)
    : LiteMainWindow(brand, distrib, interactive, SystemEnvironment(brand, distrib)) {}

LiteMainWindow::LiteMainWindow(const BrandPackageInfo& brand, const DistribInfoParams& distrib, bool interactive,
                               MainWindowEnvironment environment)
    : MainWindow(brand, distrib, interactive, std::move(environment)) {}

LiteMainWindow::~LiteMainWindow() = default;

int LiteMainWindow::RunModal() {
  UiToolkit* toolkit = GetUiToolkit();
  std::unique_ptr<MainWindowView> view = toolkit ? toolkit->CreateMainWindowView(*this) : nullptr;
  int result = 0;
  if (view) {
    AttachView(view.get());
    std::unique_ptr<MainWindowPort> port = CreateMainWindowPort(*this);
    if (port) set_window_handle(port->handle());
    result = view->RunModal();
    // From here on nothing reaches the view: queued tasks are dropped and a
    // sender waiting for an answer gets 0, so the port can stop.
    AttachView(nullptr);
    port.reset();
    set_window_handle(0);
  } else {
    TLOG(ERROR, kFn) << "The installation window cannot be shown: no display";
  }
  // The window is gone: the install thread stops (a finished installation
  // only has its report left to send) before its exit code is read.
  StopInstaller();
  if (installer()) installer_exit_code_ = installer()->exit_code();
  return result;
}

}  // namespace lite_installer
