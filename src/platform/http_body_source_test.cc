// A streamed request body on the wire: a raw loopback listener records the
// bytes exactly as the client framed them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/http.h"

namespace platform {
namespace {

// Accepts one connection, reads the request until `complete` says it is
// whole, answers 200 with an empty body.
class RawListener {
 public:
  RawListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~RawListener() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  void Serve(std::function<bool(const std::string&)> complete) {
    thread_ = std::thread([this, complete] {
      int connection = accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      char buffer[65536];
      while (!complete(received_)) {
        ssize_t n = read(connection, buffer, sizeof(buffer));
        if (n <= 0) break;
        received_.append(buffer, static_cast<size_t>(n));
      }
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(connection, answer, sizeof(answer) - 1);
      close(connection);
    });
  }
  int port() const { return port_; }
  std::string Received() {
    thread_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

int Send(int port, std::vector<std::string> headers, const std::string& body) {
  HttpError error;
  std::unique_ptr<HttpSession> session = HttpSession::Open("test", &error);
  HttpRequestOptions options;
  options.method = "POST";
  options.headers = std::move(headers);
  size_t sent = 0;
  // Pieces of at most 32,768 bytes, as the crash upload reads its body.
  options.body_source = [&](char* buffer, size_t size) -> int64_t {
    const size_t n = std::min({size, size_t{32768}, body.size() - sent});
    std::copy_n(body.data() + sent, n, buffer);
    sent += n;
    return static_cast<int64_t>(n);
  };
  std::unique_ptr<HttpRequest> request =
      session->OpenUrl("http://127.0.0.1:" + std::to_string(port) + "/submit", options, &error);
  return request ? request->status_code() : -error.code;
}

TEST(HttpBodySourceTest, ChunkedFramingOnePieceAChunk) {
  const std::string body(40000, 'z');
  RawListener listener;
  ASSERT_GT(listener.port(), 0);
  listener.Serve([](const std::string& r) { return r.size() >= 5 && r.compare(r.size() - 5, 5, "0\r\n\r\n") == 0; });
  EXPECT_EQ(Send(listener.port(), {"Content-Type: x/y"}, body), 200);
  const std::string request = listener.Received();
  const size_t head_end = request.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string head = request.substr(0, head_end + 2);
  EXPECT_NE(head.find("POST /submit HTTP/1.1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
  EXPECT_EQ(request.substr(head_end + 4),
            "8000\r\n" + std::string(32768, 'z') + "\r\n1c40\r\n" + std::string(7232, 'z') + "\r\n0\r\n\r\n");
}

TEST(HttpBodySourceTest, AGivenLengthReplacesTheChunks) {
  const std::string body(40000, 'z');
  RawListener listener;
  ASSERT_GT(listener.port(), 0);
  listener.Serve([&](const std::string& r) {
    size_t head_end = r.find("\r\n\r\n");
    return head_end != std::string::npos && r.size() - head_end - 4 >= body.size();
  });
  EXPECT_EQ(Send(listener.port(), {"Content-Length: 40000"}, body), 200);
  const std::string request = listener.Received();
  EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
}

}  // namespace
}  // namespace platform
