// What statistics cost the installing thread.
//
//   BM_Send               one AsyncHttpRequestSender::Send (queue a URL) on
//                         the calling thread, while the worker sends the
//                         queued requests to a loopback server;
//   BM_SendUrlSynchronous the peer: the same request made on the calling
//                         thread (connect, write, drop), which Send spares
//                         the installer;
//   BM_QueueFloor         the floor: a mutex, a deque push and a condition
//                         variable notification, the least any locked
//                         queue costs;
//   BM_SendEvents/1000    1,000 InstallStat::SendEvent calls (merge with the
//                         base parameters, URL building, escaping, the INFO
//                         lines, queueing), without a logger and with the
//                         installer's file logger.
//
// The loopback server accepts each connection, reads what arrives and
// closes it. At the end the ratios Send : synchronous request and
// Send : floor are printed.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/file_util.h"
#include "base/strings.h"
#include "stats/async_http_request_sender.h"
#include "stats/install_events.h"
#include "stats/install_stat.h"
#include "support/file_logger.h"
#include "support/logging.h"

namespace {

using installer::InstallStat;

// Accepts connections on 127.0.0.1 and discards whatever they send.
class DiscardServer {
 public:
  DiscardServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 128) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      char buffer[16384];
      while (!stop_.load()) {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
      }
    });
  }
  ~DiscardServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

DiscardServer& Server() {
  static DiscardServer server;
  return server;
}

// A statistics URL of the usual length (about 330 characters).
std::u16string TypicalUrl() {
  return base::UTF8ToUTF16(Server().origin() +
                           "/installstats/send/dtype=stred/pid=457/cid=72992/path=extended_stat/vars=-action=download,"
                           "-brand_id=tavrix,-installer_type=lite,-launched=false,-lite_ver=26.12.0.1042,-old_style=0,"
                           "-old_ver=,-partner_id=tavrix,-stage=started,-testids=1_0_5%3B2_0_7,"
                           "-ui=8F1C2D3E_0000_4000_8000_0123456789AB/*");
}

void BM_Send(benchmark::State& state) {
  const std::u16string url = TypicalUrl();
  install_util::AsyncHttpRequestSender sender;
  for (auto _ : state) benchmark::DoNotOptimize(sender.Send(url));
  // The destructor drops what is still queued.
}

void BM_SendUrlSynchronous(benchmark::State& state) {
  const std::u16string url = TypicalUrl();
  install_util::AsyncHttpRequestSender sender;
  for (auto _ : state) sender.SendUrl(url);
}

void BM_QueueFloor(benchmark::State& state) {
  const std::u16string url = TypicalUrl();
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::u16string> queue;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(url);
    }
    wake.notify_one();
    if (queue.size() > 4096) {
      state.PauseTiming();
      queue.clear();
      state.ResumeTiming();
    }
  }
}

// A private registry store, user folders and statistics origin for the
// InstallStat cases (set before the first of them runs).
void PrepareEnvironment(const base::FilePath& dir) {
  setenv("TAVRIX_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("TAVRIX_DEV_ORIGIN_STATS", Server().origin().c_str(), 1);
}

void BM_SendEvents(benchmark::State& state, bool file_logger) {
  if (file_logger) {
    base::FilePath log = base::FilePath(getenv("TAVRIX_REGISTRY_ROOT")).parent_path() / "lite_installer.log";
    corupdater::SetLogger(std::make_unique<corupdater::FileLogger>(log, 1024 * 1024));
  }
  const int events = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();  // building and ending the reporter are not per-event costs
    auto stat = std::make_unique<InstallStat>();
    stat->SetParam(installer::kStatParamBrandId, "tavrix");
    stat->SetParam(installer::kStatParamPartnerId, "tavrix");
    stat->SetParam(installer::kStatParamTestIds, "1,0,5%3B2,0,7");
    state.ResumeTiming();
    for (int i = 0; i < events; ++i) {
      installer::DownloadAttemptStat attempt;
      attempt.success = true;
      attempt.attempt_number = 1;
      attempt.downloaded_size = static_cast<uint64_t>(i) * 65536;
      attempt.total_size = 104857600;
      attempt.url = u"https://download.tavrix.example/browser/tavrix/browser-setup.arc";
      benchmark::DoNotOptimize(stat->SendEvent(installer::DownloadAttemptEvent(attempt)));
    }
    state.PauseTiming();
    stat.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_event"] =
      benchmark::Counter(static_cast<double>(events) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  corupdater::SetLogger(nullptr);
}

}  // namespace

BENCHMARK(BM_Send)->Iterations(20000);
BENCHMARK(BM_SendUrlSynchronous)->Iterations(2000);
BENCHMARK(BM_QueueFloor);
BENCHMARK_CAPTURE(BM_SendEvents, no_logger, false)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SendEvents, file_logger, true)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  char dir_template[] = "/tmp/tavrix-stats-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const base::FilePath dir(dir_template);
  PrepareEnvironment(dir);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Ratios from the reported times, collected by a small reporter.
  class Collector : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
          ns_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string& name) const {
      auto it = ns_.find(name);
      return it == ns_.end() ? 0.0 : it->second;
    }

   private:
    std::map<std::string, double> ns_;
  } collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  const double send = collector.ns("BM_Send/iterations:20000");
  const double sync = collector.ns("BM_SendUrlSynchronous/iterations:2000");
  const double floor = collector.ns("BM_QueueFloor");
  if (send > 0 && sync > 0 && floor > 0) {
    std::printf(
        "\nSend: %.2f us on the calling thread; synchronous request: %.1f us (%.0fx); queue floor: %.3f us "
        "(Send is %.1fx the floor)\n",
        send / 1000.0, sync / 1000.0, sync / send, floor / 1000.0, send / floor);
  }
  benchmark::Shutdown();
  base::DeletePathRecursively(dir);
  return 0;
}
