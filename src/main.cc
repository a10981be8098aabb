// Process entry. The run sequence reads the process's own command line
// itself; the arguments given here are not used.
#include "driver/run_sequence.h"
#include "driver/secure_start.h"
#include "platform/exit_code.h"

int main() {
  const int exit_code = wWinMain();
  lite_installer::ReportExitCodeToLauncher(exit_code);
  return platform::ExitStatusByte(exit_code);
}
