#include "platform/display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/support/scoped_environment.h"

namespace platform {
namespace {

// A listening Unix socket at `path` (abstract when `abstract`), closed with
// the object.
class Listener {
 public:
  Listener(const std::string& path, bool abstract) : path_(abstract ? "" : path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + 1);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 4) == 0;
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

struct Case {
  const char* name;
  std::optional<std::string> qpa, display, wayland;
  bool reachable;
};

// The display named by the environment, with an X server (abstract socket
// of display :N) and a Wayland compositor (a socket file) that listen, and
// display numbers nobody serves.
TEST(DisplayServerReachableTest, AnswersWhetherTheNamedServerListens) {
  const int number = 40000 + static_cast<int>(getpid() % 20000);
  const std::string x_number = std::to_string(number);
  const std::string dead_number = std::to_string(number + 1);
  Listener x_server("/tmp/.X11-unix/X" + x_number, /*abstract=*/true);
  ASSERT_TRUE(x_server.ok());
  char directory_template[] = "/tmp/display-test-XXXXXX";
  ASSERT_NE(mkdtemp(directory_template), nullptr);
  const std::string runtime = directory_template;
  std::optional<Listener> compositor(std::in_place, runtime + "/wayland-7", /*abstract=*/false);
  ASSERT_TRUE(compositor->ok());

  const Case cases[] = {
      {"nothing named", std::nullopt, std::nullopt, std::nullopt, false},
      {"offscreen needs no server", "offscreen", std::nullopt, std::nullopt, true},
      {"local X server", std::nullopt, ":" + x_number, std::nullopt, true},
      {"local X server, screen 0", "xcb", "unix:" + x_number + ".0", std::nullopt, true},
      {"X server gone", std::nullopt, ":" + dead_number, std::nullopt, false},
      {"xcb asked, only Wayland there", "xcb", ":" + dead_number, "wayland-7", false},
      {"Wayland compositor", std::nullopt, std::nullopt, "wayland-7", true},
      {"Wayland by path", "wayland", std::nullopt, runtime + "/wayland-7", true},
      {"Wayland gone, X there", std::nullopt, ":" + x_number, "wayland-9", true},
      {"malformed DISPLAY", std::nullopt, "not-a-display", std::nullopt, false},
      {"DISPLAY without a number", std::nullopt, ":", std::nullopt, false},
  };
  tavrix_test::ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", runtime);
  for (const Case& c : cases) {
    tavrix_test::ScopedEnvironment qpa("QT_QPA_PLATFORM", c.qpa);
    tavrix_test::ScopedEnvironment display("DISPLAY", c.display);
    tavrix_test::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(DisplayServerReachable(), c.reachable) << c.name;
  }
  compositor.reset();
  rmdir(runtime.c_str());
}

}  // namespace
}  // namespace platform
