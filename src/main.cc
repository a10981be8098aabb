// Process entry. The run sequence reads the process's own command line
// itself; the arguments given here are only looked at for the crash
// reporter's hidden helper mode (this executable started by its own crash
// handler). The window toolkit is only registered here: it starts when the
// interactive role first shows a window, never in the silent role.
#include <cstring>

#include "driver/run_sequence.h"
#include "driver/secure_start.h"
#include "platform/exit_code.h"
#include "support/crash_reporter.h"
#include "ui/qt/qt_toolkit.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], upload_file_minicrashpad::kCrashHelperSwitch) == 0)
    return upload_file_minicrashpad::RunCrashHelper();
  lite_installer::RegisterQtUiToolkit();
  const int exit_code = wWinMain();
  lite_installer::ReportExitCodeToLauncher(exit_code);
  return platform::ExitStatusByte(exit_code);
}
