// `install_util::AsyncHttpRequestSender`: fire-and-forget GET requests from
// a worker thread of their own, so that statistics never slow down or break
// the installation.
//
// `Send` queues a URL and returns at once. The worker, started by the first
// `Send`, takes the URLs in the order they were queued and sends them one at
// a time: each request is written to the server and its connection dropped
// without waiting for an answer (platform/http_send_only.h), with the user
// agent "Tavrix.Browser installer", the headers "Accept: */*",
// "Sec-CH-UA-Platform: "Windows"" and "Sec-CH-UA-Platform-Version:
// "<major>.<minor>.<build>"", and 2,000 ms each for connecting and for
// sending. A failure is one ERROR line and nothing else. The worker keeps
// one client session (platform::SendOnlySession) for all its requests, so
// only the first connection to a host pays for the trust store and a full
// TLS handshake.
//
// Destruction gives the queue a bounded time to drain (kDrainMs): the
// request in flight finishes (within its own timeouts), queued requests
// are still sent until the drain time is over, each with its timeouts cut
// to the time left; whatever is still queued then is dropped, one WARNING
// line "Dropped unsent request: " + url each. A fast run thus delivers
// every event, and a host that never answers holds the end up only for
// the drain time (plus the timeouts of the request in flight).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class SendOnlySession;
}

namespace install_util {

class AsyncHttpRequestSender {
 public:
  static constexpr uint32_t kTimeoutMs = 2000;
  static constexpr uint32_t kDrainMs = 2000;

  AsyncHttpRequestSender();
  virtual ~AsyncHttpRequestSender();
  AsyncHttpRequestSender(const AsyncHttpRequestSender&) = delete;
  AsyncHttpRequestSender& operator=(const AsyncHttpRequestSender&) = delete;

  // Queues `url`, starting the worker first when there is none. False, with
  // the ERROR line "Failed to create thread for async http requests", when
  // the worker cannot be started (the URL is then not queued). Any thread.
  virtual bool Send(const std::u16string& url);

  // Performs one request (on the worker thread). Logs "Failed to open
  // session for ", "Failed to set internet options for " or "Failed to open "
  // + url at ERROR with the system error text when the request cannot be
  // made or written.
  virtual void SendUrl(const std::u16string& url);

 protected:
  // Connect and send timeouts and a drain time other than 2,000 ms (tests).
  explicit AsyncHttpRequestSender(uint32_t timeout_ms, uint32_t drain_ms = kDrainMs);

  // What the destructor does: lets the request in flight finish, sends
  // what is queued for at most the drain time, drops the rest and ends the
  // worker. A subclass that overrides SendUrl calls it from its own
  // destructor, so the worker never calls into a half-destroyed object.
  // Later calls do nothing.
  void StopWorker();
  // True once StopWorker has begun: the worker takes no further URL.
  bool IsStopping() const;

 private:
  class TaskRunner;
  const uint32_t timeout_ms_;
  std::unique_ptr<platform::SendOnlySession> session_;  // used by the worker only
  std::unique_ptr<TaskRunner> runner_;                  // ends before session_ goes
};

}  // namespace install_util
