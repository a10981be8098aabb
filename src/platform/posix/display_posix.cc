#include "platform/display.h"

#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// Connects a fresh stream socket to `address`; true when the server
// accepted it. The socket is closed at once: this only asks whether
// someone listens.
bool Accepts(const sockaddr* address, socklen_t length, int family) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = connect(fd, address, length);
  } while (rc != 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  errno = error;
  return rc == 0;
}

bool UnixSocketAccepts(std::string_view path, bool abstract) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + 1);
  return Accepts(reinterpret_cast<const sockaddr*>(&address), length, AF_UNIX);
}

bool TcpAccepts(const std::string& host, int port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    errno = EHOSTUNREACH;
    return false;
  }
  bool accepted = false;
  for (addrinfo* at = found; at && !accepted; at = at->ai_next) {
    accepted = Accepts(at->ai_addr, at->ai_addrlen, at->ai_family);
  }
  freeaddrinfo(found);
  return accepted;
}

bool XServerAccepts(std::string_view display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  const std::string host(display.substr(0, colon));
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  if (host.empty() || host == "unix") {
    // The server listens on the abstract name and on the file; either is
    // enough.
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    return UnixSocketAccepts(path, /*abstract=*/true) || UnixSocketAccepts(path, /*abstract=*/false);
  }
  return TcpAccepts(host, 6000 + std::stoi(std::string(number)));
}

bool WaylandCompositorAccepts(std::string_view name) {
  if (!name.empty() && name.front() == '/') return UnixSocketAccepts(name, false);
  const std::string_view runtime = Environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) {
    errno = ENOENT;
    return false;
  }
  return UnixSocketAccepts(std::string(runtime) + "/" + std::string(name), false);
}

}  // namespace

bool DisplayServerReachable() {
  const std::string_view platform_name = Environment("QT_QPA_PLATFORM");
  const std::string_view display = Environment("DISPLAY");
  const std::string_view wayland = Environment("WAYLAND_DISPLAY");
  if (!platform_name.empty() && platform_name.rfind("xcb", 0) != 0 && platform_name.rfind("wayland", 0) != 0) {
    return true;  // offscreen, minimal, vnc, ...: no display server to reach
  }
  const bool want_x = platform_name.empty() || platform_name.rfind("xcb", 0) == 0;
  const bool want_wayland = platform_name.empty() || platform_name.rfind("wayland", 0) == 0;
  if (want_wayland && !wayland.empty() && WaylandCompositorAccepts(wayland)) return true;
  if (want_x && !display.empty() && XServerAccepts(display)) return true;
  if (display.empty() && wayland.empty()) errno = ENOENT;
  return false;
}

}  // namespace platform
