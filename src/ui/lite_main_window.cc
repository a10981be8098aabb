#include "ui/lite_main_window.h"

namespace lite_installer {

LiteMainWindow::LiteMainWindow(const BrandPackageInfo&, const DistribInfoParams&, bool) {}
LiteMainWindow::~LiteMainWindow() = default;

// The main window's screens are not built yet: the window ends at once
// without an installation, which the run sequence reports as a cancel (500).
int LiteMainWindow::RunModal() { return 0; }

}  // namespace lite_installer
