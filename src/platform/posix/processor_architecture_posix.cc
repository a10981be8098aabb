// On Linux it is the kernel's machine name (uname). The development
// override TAVRIX_DEV_PROCESSOR_ARCHITECTURE = "x86", "amd64" or "arm64"
// replaces it; any other value of the override means kOther.

#include "platform/processor_architecture.h"

#include <sys/utsname.h>

#include <optional>
#include <string>

#include "platform/dev_override.h"

namespace platform {
namespace {

ProcessorArchitecture FromName(const std::string& name) {
  if (name == "x86_64" || name == "amd64") return ProcessorArchitecture::kAmd64;
  if (name == "aarch64" || name == "arm64") return ProcessorArchitecture::kArm64;
  if (name == "x86" || name == "i386" || name == "i486" || name == "i586" || name == "i686")
    return ProcessorArchitecture::kX86;
  return ProcessorArchitecture::kOther;
}

}  // namespace

ProcessorArchitecture GetNativeProcessorArchitecture() {
  if (std::optional<std::string> value = GetDevOverride("PROCESSOR_ARCHITECTURE")) return FromName(*value);
  utsname name{};
  if (uname(&name) != 0) return ProcessorArchitecture::kOther;
  return FromName(name.machine);
}

}  // namespace platform
