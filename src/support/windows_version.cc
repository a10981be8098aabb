#include "support/windows_version.h"

#include "support/logging.h"

namespace {

// Windows 10 and later, by build number (the major version stays 10 for
// Windows 11 builds as the system reports them).
int Windows10Index(uint32_t build) {
  if (build < 10586) return 7;
  if (build <= 14392) return 8;
  if (build <= 15062) return 9;
  if (build <= 16298) return 10;
  if (build <= 17133) return 11;
  if (build <= 17762) return 12;
  if (build < 18362) return 13;
  if (build == 18362) return 14;
  if (build <= 19040) return 15;
  if (build <= 19044) return 16 + static_cast<int>(build - 19041);
  if (build <= 20347) return 20;
  if (build <= 21999) return 21;
  if (build <= 22620) return 22;
  if (build <= 22630) return 23;
  return 24;
}

}  // namespace

int WindowsVersionIndexFor(uint32_t major, uint32_t minor, uint32_t build) {
  if (major < 5 || (major == 5 && minor == 0)) return 0;
  if (major == 5) return minor == 1 ? 1 : 2;
  if (major == 6) {
    if (minor <= 2) return 3 + static_cast<int>(minor);
    return 6;
  }
  if (major == 10) return Windows10Index(build);
  if (major == 11) return kWindowsVersionIndexWin11;
  TLOG(ERROR, "WindowsVersionIndex") << "Unknown Windows version: " << major << "." << minor << "." << build;
  return kWindowsVersionIndexUnknown;
}

namespace {

struct CurrentRelease {
  platform::WindowsRelease release;
  int index;
};

const CurrentRelease& Current() {
  static const CurrentRelease current = [] {
    platform::WindowsRelease release = platform::GetWindowsRelease();
    return CurrentRelease{release, WindowsVersionIndexFor(release.major, release.minor, release.build)};
  }();
  return current;
}

}  // namespace

int WindowsVersionIndex() { return Current().index; }

const platform::WindowsRelease& CurrentWindowsRelease() { return Current().release; }
