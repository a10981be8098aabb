// Throughput of the file logger, alone and with three other processes
// logging into the same file at the same time, against the floor: plain
// unlocked appends of lines of the same size to one open file.
//
// Method for the multi-process cases: the benchmark starts helper copies of
// its own executable ("--logger-bench-helper"), which install the same kind
// of writer on the same file and wait at a start line. Once every helper is
// ready the benchmark opens the start line, measures its own thread for a
// fixed number of records while the helpers write flat out, then tells them
// to stop. Each helper reports how many records it wrote and for how long;
// "records/s" is the measuring process alone, "all_records/s" adds the
// helpers' own rates.
//
// The logger runs exactly as the installer runs it: a 1 MiB rotation
// threshold, the named mutex, one open/write/close per record. At the end the
// ratio of each logger case to the floor with the same number of processes
// is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "platform/log_file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "support/file_logger.h"
#include "support/logging.h"

namespace {

constexpr char kHelperFlag[] = "--logger-bench-helper";
constexpr char kFunction[] = "lite_installer::BenchWriter::Run";

enum class Mode { kLogger, kPlain };

const char* ModeName(Mode mode) { return mode == Mode::kLogger ? "logger" : "plain"; }

// A typical installer line: about 110 bytes with prefix and location.
std::string RecordText(int writer) {
  return "Downloaded 65536 bytes of browser-setup.arc, writer " + std::to_string(writer);
}

// The floor writes a ready-made line of the size the logger writes.
std::string PlainLine(int writer) {
  corupdater::LogRecord r;
  r.time = base::Time::Now();
  r.process_id = platform::GetCurrentProcessId();
  r.thread_id = platform::GetCurrentThreadId();
  return corupdater::FileLogger::TimestampPrefix(r) + "INFO: " + RecordText(writer) + " (" + kFunction + ":42)\n";
}

// One writer: the installed logger or a plain append file.
class Writer {
 public:
  Writer(Mode mode, const base::FilePath& path, int id) : mode_(mode), text_(RecordText(id)), line_(PlainLine(id)) {
    if (mode_ == Mode::kLogger) {
      corupdater::SetLogger(std::make_unique<corupdater::FileLogger>(path, corupdater::kLogMaxSize));
    } else {
      file_ = platform::AppendFile::Open(path);
    }
  }
  ~Writer() {
    if (mode_ == Mode::kLogger) corupdater::SetLogger(nullptr);
  }
  bool ok() const { return mode_ == Mode::kLogger || file_.IsValid(); }

  void WriteOne() {
    if (mode_ == Mode::kLogger) {
      corupdater::LogMessage(corupdater::LOG_INFO, kFunction, 42) << text_;
    } else {
      file_.Write(line_);
    }
  }

 private:
  Mode mode_;
  std::string text_;
  std::string line_;
  platform::AppendFile file_;
};

base::FilePath Ready(const base::FilePath& dir, int id) { return dir / ("ready." + std::to_string(id)); }
base::FilePath Result(const base::FilePath& dir, int id) { return dir / ("result." + std::to_string(id)); }
base::FilePath Go(const base::FilePath& dir) { return dir / "go"; }
base::FilePath Stop(const base::FilePath& dir) { return dir / "stop"; }

bool WaitForFile(const base::FilePath& path) {
  for (int i = 0; i < 60000; ++i) {
    if (base::PathExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// args: mode, log path, control directory, writer id.
int HelperMain(const std::vector<std::string>& args) {
  if (args.size() != 4) return 2;
  const Mode mode = args[0] == "logger" ? Mode::kLogger : Mode::kPlain;
  const base::FilePath path(args[1]);
  const base::FilePath control(args[2]);
  const int id = std::stoi(args[3]);
  Writer writer(mode, path, id);
  if (!writer.ok()) return 3;
  if (!base::WriteFileAtomically(Ready(control, id), "") || !WaitForFile(Go(control))) return 4;

  const auto start = std::chrono::steady_clock::now();
  uint64_t count = 0;
  for (;;) {
    writer.WriteOne();
    ++count;
    if (count % 128 == 0 && base::PathExists(Stop(control))) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char result[64];
  std::snprintf(result, sizeof result, "%llu %.9f", static_cast<unsigned long long>(count), seconds);
  return base::WriteFileAtomically(Result(control, id), result) ? 0 : 5;
}

// Rates by case name, for the ratios printed at the end.
std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

void BM_Writers(benchmark::State& state, Mode mode) {
  const int processes = static_cast<int>(state.range(0));
  const base::FilePath dir = platform::CreateUniqueTempDirectory();
  if (dir.empty()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const base::FilePath path = dir / "lite_installer.log";
  const base::FilePath control = dir / "control";
  base::CreateDirectories(control);

  std::vector<platform::Process> helpers;
  for (int id = 1; id < processes; ++id) {
    platform::LaunchOptions options;
    options.argv = {platform::GetOwnExecutablePath().string(), kHelperFlag, ModeName(mode), path.string(),
                    control.string(), std::to_string(id)};
    helpers.push_back(platform::LaunchProcess(options));
  }
  bool ready = true;
  for (int id = 1; id < processes; ++id) ready = ready && helpers[id - 1].IsValid() && WaitForFile(Ready(control, id));

  double all_rate = 0;
  {
    Writer writer(mode, path, 0);
    if (!ready || !writer.ok()) {
      state.SkipWithError("helpers or writer failed to start");
    } else {
      base::WriteFileAtomically(Go(control), "");
      const auto start = std::chrono::steady_clock::now();
      for (auto _ : state) writer.WriteOne();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      all_rate = static_cast<double>(state.iterations()) / seconds;
    }
  }
  base::WriteFileAtomically(Stop(control), "");
  base::WriteFileAtomically(Go(control), "");  // release helpers still waiting after a failure
  for (int id = 1; id < processes; ++id) {
    platform::Process& helper = helpers[id - 1];
    if (!helper.IsValid()) continue;
    if (helper.WaitForExit() != 0) {
      state.SkipWithError("a helper failed");
      continue;
    }
    std::string result;
    unsigned long long count = 0;
    double seconds = 0;
    if (base::ReadFileToString(Result(control, id), &result) &&
        std::sscanf(result.c_str(), "%llu %lf", &count, &seconds) == 2 && seconds > 0) {
      all_rate += static_cast<double>(count) / seconds;
    }
  }
  base::DeletePathRecursively(dir);

  state.SetItemsProcessed(state.iterations());
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["all_records/s"] = all_rate;
  Rates()[std::string(ModeName(mode)) + "/" + std::to_string(processes)] = all_rate;
}

void BM_FileLogger(benchmark::State& state) { BM_Writers(state, Mode::kLogger); }
void BM_PlainAppendFloor(benchmark::State& state) { BM_Writers(state, Mode::kPlain); }

BENCHMARK(BM_FileLogger)->ArgName("processes")->Arg(1)->Iterations(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLogger)->ArgName("processes")->Arg(4)->Iterations(30000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAppendFloor)->ArgName("processes")->Arg(1)->Iterations(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAppendFloor)->ArgName("processes")->Arg(4)->Iterations(300000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], kHelperFlag) == 0) {
    return HelperMain(std::vector<std::string>(argv + 2, argv + argc));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const char* procs : {"1", "4"}) {
    auto logger = Rates().find(std::string("logger/") + procs);
    auto plain = Rates().find(std::string("plain/") + procs);
    if (logger == Rates().end() || plain == Rates().end() || plain->second <= 0) continue;
    std::printf("%s process(es): logger %.0f records/s, plain append floor %.0f records/s, ratio %.3f\n", procs,
                logger->second, plain->second, logger->second / plain->second);
  }
  return 0;
}
