// Process entry. The run sequence reads the process's own command line
// itself; the arguments given here are not used.
#include "driver/run_sequence.h"
#include "platform/exit_code.h"

int main() { return platform::ExitStatusByte(wWinMain()); }
