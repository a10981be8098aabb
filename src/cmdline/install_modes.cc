#include "cmdline/install_modes.h"

#include "base/strings.h"

namespace lite_installer {

int UacMode(const CommandLine& command_line, const std::optional<std::u16string>& uac_param, bool first_screen_off) {
  if (command_line.HasSwitch("system-level") || command_line.HasSwitch("program-files-installation")) {
    return kUacModeOnInstall;
  }
  if (!uac_param) return kUacModeOnInstall;
  const std::optional<int64_t> value = base::StringToInt64(std::u16string_view(*uac_param));
  if (!value) return kUacModeOnInstall;
  switch (*value) {
    case 0:
      return first_screen_off ? kUacModeOnWindowOpen : kUacModeOnInstall;
    case 1:
      return kUacModeOnWindowOpen;
    case 2:
      return kUacModeAtBrowserStart;
    default:
      return kUacModeOnInstall;
  }
}

bool IsSilentMode(const CommandLine& command_line) {
  return command_line.HasSwitch("silent") || command_line.HasSwitch("semi-silent");
}

bool IsUacEnabled(const CommandLine& command_line) {
  return command_line.HasSwitch("uac-enabled") || command_line.HasSwitch("semi-silent");
}

bool IsSystemLevel(const CommandLine& command_line) { return command_line.HasSwitch("system-level"); }

}  // namespace lite_installer
