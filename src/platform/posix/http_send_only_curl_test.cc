#include "platform/http_send_only.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/posix/shared_memory.h"

namespace platform {
namespace {

using posix::ScopedFd;

// A listening socket on 127.0.0.1. Connections complete in its backlog even
// while nobody accepts them, so a client can connect and write into the
// (optionally small) receive buffer of a connection that is never read.
class Listener {
 public:
  explicit Listener(int receive_buffer = 0) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (!fd_.is_valid()) return;
    if (receive_buffer > 0) setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_.get(), 8) == 0 &&
        getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  uint16_t port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Accepts one connection and reads until the blank line ending a request
  // head (or the end of the connection).
  std::string AcceptAndReadHead() {
    ScopedFd connection(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.is_valid()) return std::string();
    timeval limit{30, 0};
    setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(connection.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    return head;
  }
  // True when a connection is waiting to be accepted.
  bool HasPendingConnection() {
    const int flags = fcntl(fd_.get(), F_GETFL);
    fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
    ScopedFd connection(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    fcntl(fd_.get(), F_SETFL, flags);
    return connection.is_valid();
  }

 private:
  ScopedFd fd_;
  uint16_t port_ = 0;
};

SendOnlyRequest MakeRequest(std::string url, uint32_t timeout_ms = 2000) {
  SendOnlyRequest request;
  request.url = std::move(url);
  request.user_agent = "Test agent/1.0";
  request.headers = "Accept: */*\r\nX-Second: \"two\"";
  request.connect_timeout_ms = timeout_ms;
  request.send_timeout_ms = timeout_ms;
  return request;
}

// The request is exactly the request line, Host, User-Agent and the extra
// headers, ended by a blank line; bytes beyond ASCII in the path travel
// percent-escaped; escapes already there stay as they are.
TEST(HttpSendOnlyTest, WritesTheRequestExactly) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string host = "127.0.0.1:" + std::to_string(listener.port());
  struct Case {
    std::string path;
    std::string target;
  } cases[] = {
      {"/a/b=c,d/*?x=1&y=%20", "/a/b=c,d/*?x=1&y=%20"},
      {"", "/"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
      {"/x#fragment", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string head;
    std::thread reader([&] { head = listener.AcceptAndReadHead(); });
    EXPECT_EQ(SendRequestAndDrop(MakeRequest(listener.Url("http", c.path))), SendOnlyResult::kSent);
    reader.join();
    EXPECT_EQ(head, "GET " + c.target + " HTTP/1.1\r\nHost: " + host +
                        "\r\nUser-Agent: Test agent/1.0\r\nAccept: */*\r\nX-Second: \"two\"\r\n\r\n");
  }
}

// A request that cannot be sent as given is refused before any connection
// is made: nothing may smuggle a line break into the request.
TEST(HttpSendOnlyTest, RefusesWhatCannotBeSentSafely) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  struct Case {
    const char* name;
    SendOnlyRequest request;
  };
  auto with_headers = [&](std::string headers) {
    SendOnlyRequest request = MakeRequest(listener.Url("http", "/x"));
    request.headers = std::move(headers);
    return request;
  };
  SendOnlyRequest bad_agent = MakeRequest(listener.Url("http", "/x"));
  bad_agent.user_agent = "agent\r\nX-Injected: 1";
  const Case cases[] = {
      {"CR LF after the last header", with_headers("Accept: */*\r\n")},
      {"bare line feed", with_headers("A: 1\nB: 2")},
      {"empty header line", with_headers("A: 1\r\n\r\nGET /smuggled HTTP/1.1")},
      {"header without a colon", with_headers("NoColon")},
      {"line break in the user agent", bad_agent},
      {"blank in the path", MakeRequest(listener.Url("http", "/a b"))},
      {"line break in the path", MakeRequest(listener.Url("http", "/a\r\nX-Injected: 1"))},
      {"not a URL", MakeRequest("not a url")},
      {"file scheme", MakeRequest("file:///etc/passwd")},
      {"ftp scheme", MakeRequest(listener.Url("ftp", "/x"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(SendRequestAndDrop(c.request), SendOnlyResult::kOpenFailed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(listener.HasPendingConnection());
  }
}

TEST(HttpSendOnlyTest, RefusedConnectionFails) {
  uint16_t port = 0;
  {
    Listener closed;
    port = closed.port();
  }
  ASSERT_NE(port, 0);
  errno = 0;
  EXPECT_EQ(SendRequestAndDrop(MakeRequest("http://127.0.0.1:" + std::to_string(port) + "/")),
            SendOnlyResult::kOpenFailed);
  EXPECT_EQ(errno, ECONNREFUSED);
}

// The connect timeout covers the TLS handshake: a server that takes the
// connection but never answers the handshake ends the request with
// ETIMEDOUT. The send timeout ends a request the server never reads.
TEST(HttpSendOnlyTest, TimeoutsEndStuckRequests) {
  Listener listener(/*receive_buffer=*/4096);
  ASSERT_NE(listener.port(), 0);
  errno = 0;
  EXPECT_EQ(SendRequestAndDrop(MakeRequest(listener.Url("https", "/x"), 200)), SendOnlyResult::kOpenFailed);
  EXPECT_EQ(errno, ETIMEDOUT);

  // More than the largest send buffer the system grants a socket (4 MiB by
  // default) plus the tiny receive buffer.
  const std::string path = "/" + std::string(5 * 1024 * 1024, 'a');
  errno = 0;
  EXPECT_EQ(SendRequestAndDrop(MakeRequest(listener.Url("http", path), 200)), SendOnlyResult::kOpenFailed);
  EXPECT_EQ(errno, ETIMEDOUT);
}

}  // namespace
}  // namespace platform
