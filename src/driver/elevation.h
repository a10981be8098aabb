// The elevated copy ("run-as-admin"): runs the setup program for its master
// and returns 0 when setup ran successfully, -1 otherwise.
#pragma once

#include "cmdline/command_line.h"

namespace lite_installer {

int RunElevatedCopy(const CommandLine& command_line);

}  // namespace lite_installer
