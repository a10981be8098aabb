#include "driver/elevation.h"

namespace lite_installer {

// The master/elevated pair is not part of this build yet: an elevated copy
// has no master state to take over and reports failure.
int RunElevatedCopy(const CommandLine&) { return -1; }

}  // namespace lite_installer
