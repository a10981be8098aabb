// The master's elevation entry points. Elevation across the user boundary
// is not implemented yet: the master never restarts itself elevated, so the
// window installs without elevation.
#include "pipeline/installer.h"

bool Installer::NeedStartThisProcessAsAdmin() { return false; }

bool Installer::StartElevatedInstaller() { return false; }
