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
// sending. A failure is one ERROR line and nothing else.
//
// Destruction finishes the request in flight (so it waits at most for that
// request's timeouts) and drops every URL still queued.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace install_util {

class AsyncHttpRequestSender {
 public:
  static constexpr uint32_t kTimeoutMs = 2000;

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
  // Connect and send timeouts other than 2,000 ms (tests).
  explicit AsyncHttpRequestSender(uint32_t timeout_ms);

  // What the destructor does: lets the request in flight finish, drops the
  // queue and ends the worker. A subclass that overrides SendUrl calls it
  // from its own destructor, so the worker never calls into a half-destroyed
  // object. Later calls do nothing.
  void StopWorker();
  // True once StopWorker has begun: the worker takes no further URL.
  bool IsStopping() const;

 private:
  class TaskRunner;
  const uint32_t timeout_ms_;
  std::unique_ptr<TaskRunner> runner_;
};

}  // namespace install_util
