#include "stats/async_http_request_sender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/strings.h"
#include "platform/http_send_only.h"
#include "platform/process.h"
#include "support/logging.h"
#include "support/windows_version.h"

namespace install_util {
namespace {

constexpr char kSendUrlFunction[] = "virtual install_util::AsyncHttpRequestSender::SendUrl";
constexpr char kUserAgent[] = "Tavrix.Browser installer";

// The three extra request headers, separated by CR LF, none after the last.
std::string ExtraHeaders() {
  const platform::WindowsRelease& release = CurrentWindowsRelease();
  return "Accept: */*\r\n"
         "Sec-CH-UA-Platform: \"Windows\"\r\n"
         "Sec-CH-UA-Platform-Version: \"" +
         std::to_string(release.major) + "." + std::to_string(release.minor) + "." + std::to_string(release.build) +
         "\"";
}

}  // namespace

// The worker and its queue. `wake` is an auto-reset event (a flag taken by
// the waiter), created signalled. Once `stop` is set the worker goes on
// while the queue holds URLs and the drain deadline has not passed.
class AsyncHttpRequestSender::TaskRunner {
 public:
  using Clock = std::chrono::steady_clock;

  TaskRunner(AsyncHttpRequestSender* owner, uint32_t drain_ms) : owner_(owner), drain_ms_(drain_ms) {}
  ~TaskRunner() { Stop(); }

  bool Send(const std::u16string& url) {
    {
      std::lock_guard guard(lock_);
      if (stop_) return false;  // the sender is ending
      if (!thread_.joinable() && !InitializeThread()) return false;
      queue_.push_back(url);
      wake_ = true;
    }
    wake_signal_.notify_one();
    return true;
  }

  void Stop() {
    {
      std::lock_guard guard(lock_);
      if (!stop_) drain_deadline_ = Clock::now() + std::chrono::milliseconds(drain_ms_);
      stop_ = true;
      wake_ = true;
    }
    wake_signal_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::deque<std::u16string> dropped;
    {
      std::lock_guard guard(lock_);
      dropped.swap(queue_);
    }
    for (const std::u16string& url : dropped) {
      TLOG(WARNING, "install_util::AsyncHttpRequestSender::TaskRunner::Stop") << "Dropped unsent request: " << url;
    }
  }

  // `timeout_ms`, cut to the drain time left once the sender is ending
  // (at least 1 ms, so that no timeout reads as "none").
  uint32_t TimeoutWithinDrain(uint32_t timeout_ms) const {
    std::lock_guard guard(lock_);
    if (!stop_) return timeout_ms;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(drain_deadline_ - Clock::now()).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(left, 1, timeout_ms));
  }

  bool stopping() const {
    std::lock_guard guard(lock_);
    return stop_;
  }

 private:
  // Called with lock_ held.
  bool InitializeThread() {
    try {
      thread_ = std::thread(&TaskRunner::Run, this);
      return true;
    } catch (const std::system_error& error) {
      platform::SetLastSystemError(error.code().value());
      TPLOG(ERROR, "install_util::AsyncHttpRequestSender::TaskRunner::InitializeThread")
          << "Failed to create thread for async http requests";
      return false;
    }
  }

  void Run() {
    for (;;) {
      {
        std::unique_lock guard(lock_);
        wake_signal_.wait(guard, [this] { return wake_; });
        wake_ = false;
      }
      for (;;) {
        std::unique_lock guard(lock_);
        if (stop_ && (queue_.empty() || Clock::now() >= drain_deadline_)) return;
        if (queue_.empty()) break;
        std::u16string url = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        owner_->SendUrl(url);
      }
    }
  }

  AsyncHttpRequestSender* const owner_;
  const uint32_t drain_ms_;
  mutable std::mutex lock_;
  std::condition_variable wake_signal_;
  bool wake_ = true;                  // guarded by lock_
  bool stop_ = false;                 // guarded by lock_
  Clock::time_point drain_deadline_;  // guarded by lock_; set with stop_
  std::deque<std::u16string> queue_;  // guarded by lock_
  std::thread thread_;                // started under lock_
};

AsyncHttpRequestSender::AsyncHttpRequestSender() : AsyncHttpRequestSender(kTimeoutMs) {}

AsyncHttpRequestSender::AsyncHttpRequestSender(uint32_t timeout_ms, uint32_t drain_ms)
    : timeout_ms_(timeout_ms),
      session_(std::make_unique<platform::SendOnlySession>()),
      runner_(std::make_unique<TaskRunner>(this, drain_ms)) {}

AsyncHttpRequestSender::~AsyncHttpRequestSender() { StopWorker(); }

void AsyncHttpRequestSender::StopWorker() { runner_->Stop(); }

bool AsyncHttpRequestSender::IsStopping() const { return runner_->stopping(); }

bool AsyncHttpRequestSender::Send(const std::u16string& url) { return runner_->Send(url); }

void AsyncHttpRequestSender::SendUrl(const std::u16string& url) {
  platform::SendOnlyRequest request;
  request.url = base::UTF16ToUTF8(url);
  request.user_agent = kUserAgent;
  request.headers = ExtraHeaders();
  request.connect_timeout_ms = runner_->TimeoutWithinDrain(timeout_ms_);
  request.send_timeout_ms = request.connect_timeout_ms;
  switch (session_->Send(request)) {
    case platform::SendOnlyResult::kSent:
      break;
    case platform::SendOnlyResult::kSessionFailed:
      TPLOG(ERROR, kSendUrlFunction) << "Failed to open session for " << url;
      break;
    case platform::SendOnlyResult::kOptionsFailed:
      TPLOG(ERROR, kSendUrlFunction) << "Failed to set internet options for " << url;
      break;
    case platform::SendOnlyResult::kOpenFailed:
      TPLOG(ERROR, kSendUrlFunction) << "Failed to open " << url;
      break;
  }
}

}  // namespace install_util
