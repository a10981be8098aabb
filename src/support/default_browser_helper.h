// The default-browser helper: whether this desktop lets the browser make
// itself the default, answered by a child copy of the installer started with
// "--check-the-interface" (exit 700 available, 701 not available).
#pragma once

namespace installer::win10_default_browser {

// When the process's command line has "check-the-interface": sets
// *exit_code to 700 or 701 and returns true. Otherwise false.
bool HandleCheckTheInterfaceCommand(int* exit_code);

}  // namespace installer::win10_default_browser
