// Process entry. The run sequence reads the process's own command line
// itself; the arguments given here are not used. The window toolkit is only
// registered here: it starts when the interactive role first shows a window,
// never in the silent role.
#include "driver/run_sequence.h"
#include "platform/exit_code.h"
#include "ui/qt/qt_toolkit.h"

int main() {
  lite_installer::RegisterQtUiToolkit();
  return platform::ExitStatusByte(wWinMain());
}
