// The master's handle on its elevated copy: the copy waits until the master
// has written the setup values into the shared block and released it, runs
// setup, and exits 0 (success) or -1.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/installer.h"

namespace platform {
class Event;
}

// The values the elevated copy adds to its setup command line.
struct DelayedParams {
  std::u16string browser_arc_path;
  std::u16string clids_file_path;
  std::u16string website_icon_path;
  std::u16string installer_data_path;
  std::u16string brand_package_path;
  std::u16string partner_package_path;
  std::u16string partner_package_override_path;
  std::u16string download_time;  // whole seconds, decimal
  std::u16string start_time;     // install start time, decimal
  bool send_statistics = false;
  bool make_default = false;
  bool install_zupin = true;
};

class Installer::ElevatedProcessHolder {
 public:
  virtual ~ElevatedProcessHolder() = default;
  // Writes the values into the block shared with the elevated copy; false
  // (logged) when one does not fit.
  virtual bool WriteDelayedParams(const DelayedParams& params) = 0;
  // Releases the copy and waits for its end or for `stop`; true when it
  // exited with 0.
  virtual bool RunModule(platform::Event* stop) = 0;
  // The copy's exit code; -1 until it has ended.
  virtual int32_t exit_code() const = 0;
};
