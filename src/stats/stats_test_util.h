// Test helpers for the statistics: a raw loopback HTTP or HTTPS server that
// records the request heads it receives byte for byte, with the
// misbehaviours the request sender must survive (for well-behaved HTTPS
// answers, tests/support/test_https_server.h), and a request sender that
// reports when it has finished a request.
//
// The raw server handles one connection at a time on its own thread (the sender
// never sends two at once), in one of these ways:
//   kAnswer       read the request head, write the answer (by default an
//                 empty 204; any bytes may be given) and close;
//   kHoldOpen     read the request head, then keep the connection open
//                 without ever answering (until the server is destroyed);
//   kNoHandshake  accept the TCP connection and do nothing at all: no TLS
//                 handshake, no read (a host that accepts and hangs).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "platform/posix/openssl_scoped.h"
#include "stats/async_http_request_sender.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace stats_test {

using ScopedSslCtx = platform::OsslPtr<SSL_CTX>;
using ScopedSsl = platform::OsslPtr<SSL>;

class LoopbackServer {
 public:
  enum class Behaviour { kAnswer, kHoldOpen, kNoHandshake };

  // With `tls` an HTTPS server with the shared test PKI's trusted server
  // certificate (clients trust it through TAVRIX_DEV_CA_FILE =
  // tavrix_test::GetTestPki().ca_cert), else a plain HTTP one.
  static constexpr char kNoContent[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  LoopbackServer(Behaviour behaviour, bool tls, std::string answer = kNoContent)
      : behaviour_(behaviour), answer_(std::move(answer)) {
    // Answers go to clients that have usually left already: a write to such
    // a connection must fail, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    if (tls) {
      const tavrix_test::TestPki& pki = tavrix_test::GetTestPki();
      ctx_.reset(SSL_CTX_new(TLS_server_method()));
      if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_.get(), pki.server_cert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_.get(), pki.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
        return;
      }
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop_pipe_, O_CLOEXEC) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~LoopbackServer() {
    if (thread_.joinable()) {
      char byte = 0;
      (void)!write(stop_pipe_[1], &byte, 1);
      thread_.join();
    }
    held_ssl_.clear();
    for (int fd : held_fds_) close(fd);
    if (listener_ >= 0) close(listener_);
    for (int fd : stop_pipe_) {
      if (fd >= 0) close(fd);
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool valid() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string origin() const { return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

  // The heads of the requests received so far (request line and headers,
  // up to the blank line), in arrival order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // TLS connections that resumed an earlier session (no full handshake).
  size_t resumed_connections() const {
    std::lock_guard lock(mutex_);
    return resumed_;
  }
  // Waits until `count` requests (or connections) have arrived. The bound
  // only keeps a broken build from hanging; it is no timing assertion.
  bool WaitForRequests(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return requests_.size() >= count; });
  }
  bool WaitForConnections(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return connections_ >= count; });
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      changed_.notify_all();
      if (behaviour_ == Behaviour::kNoHandshake) {
        held_fds_.push_back(fd);
        continue;
      }
      Serve(fd);
    }
  }

  // Reads one request head and answers or holds the connection.
  void Serve(int fd) {
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ScopedSsl ssl;
    if (ctx_) {
      ssl.reset(SSL_new(ctx_.get()));
      if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
        close(fd);
        return;
      }
      std::lock_guard lock(mutex_);
      if (SSL_session_reused(ssl.get()) == 1) ++resumed_;
    }
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n =
          ssl ? SSL_read(ssl.get(), buffer, sizeof buffer) : static_cast<int>(read(fd, buffer, sizeof buffer));
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      head.resize(end);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      changed_.notify_all();
    }
    if (behaviour_ == Behaviour::kHoldOpen) {
      held_fds_.push_back(fd);
      if (ssl) held_ssl_.push_back(std::move(ssl));
      return;
    }
    if (ssl) {
      SSL_write(ssl.get(), answer_.data(), static_cast<int>(answer_.size()));
      SSL_shutdown(ssl.get());
    } else {
      (void)!send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
    ssl.reset();
    close(fd);
  }

  const Behaviour behaviour_;
  const std::string answer_;
  ScopedSslCtx ctx_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  // Touched by the server thread only while it runs.
  std::vector<int> held_fds_;
  std::vector<ScopedSsl> held_ssl_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;  // guarded by mutex_
  size_t connections_ = 0;             // guarded by mutex_
  size_t resumed_ = 0;                 // guarded by mutex_
};

// A request sender that performs each request for real and records, after
// it, the URL it has finished with.
class RecordingSender : public install_util::AsyncHttpRequestSender {
 public:
  explicit RecordingSender(uint32_t timeout_ms = kTimeoutMs) : AsyncHttpRequestSender(timeout_ms) {}
  ~RecordingSender() override { StopWorker(); }

  void SendUrl(const std::u16string& url) override {
    AsyncHttpRequestSender::SendUrl(url);
    {
      std::lock_guard lock(mutex_);
      done_.push_back(url);
    }
    changed_.notify_all();
  }
  // Waits until `count` requests have been performed (bounded as above).
  bool WaitForDone(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done_.size() >= count; });
  }
  std::vector<std::u16string> done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> done_;
};

// A port on 127.0.0.1 that nothing listens on.
inline uint16_t UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// The request target of a request head ("GET <target> HTTP/1.1").
inline std::string RequestTarget(const std::string& head) {
  const size_t start = head.find(' ');
  const size_t end = head.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return std::string();
  return head.substr(start + 1, end - start - 1);
}

}  // namespace stats_test
