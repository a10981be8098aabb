// The file logger against real files, real processes and the real named
// mutex.
#include "support/file_logger.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/log_file.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace corupdater {
namespace {

// "<prefix>LEVEL: text (function:line)". The text holds no parentheses in
// these tests, so the location is unambiguous.
const std::regex& RecordLine() {
  static const std::regex re(
      R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) (\d{2,}):(\d{2,}) (INFO|ERROR|WARNING): ([^()]*) \(([^ ()]+):(\d+)\)$)");
  return re;
}

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

// The lines of a log file. Every line of a log ends with a line feed; a
// missing one at the end shows up as an extra "<unterminated>" line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void Touch(const base::FilePath& path) { ASSERT_TRUE(base::WriteFileAtomically(path, "")); }

// Polls for a file made by another process; false after 60 s.
bool WaitForFile(const base::FilePath& path) {
  for (int i = 0; i < 12000; ++i) {
    if (base::PathExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

base::Time FixedTime() {
  base::Time::Exploded e;
  e.year = 2024;
  e.month = 2;
  e.day_of_month = 29;
  e.hour = 23;
  e.minute = 59;
  e.second = 58;
  e.millisecond = 7;
  base::Time t;
  EXPECT_TRUE(base::Time::FromUTCExploded(e, &t));
  return t;
}

LogRecord MakeRecord(std::string text, int severity = LOG_INFO, const char* function = "ns::Fn", int line = 10) {
  LogRecord r;
  r.severity = severity;
  r.function = function;
  r.line = line;
  r.time = FixedTime();
  r.process_id = 4242;
  r.thread_id = 77;
  r.text = std::move(text);
  return r;
}

// The line Emit writes for `record` (no "LOGGING:" lines before it).
std::string ExpectedLine(const LogRecord& record) {
  return FileLogger::TimestampPrefix(record) + SeverityName(record.severity) + ": " + record.text + " (" +
         record.function + ":" + std::to_string(record.line) + ")\n";
}

// Sets a local time zone far from UTC for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

class FileLoggerTest : public testing::Test {
 protected:
  void TearDown() override { SetLogger(nullptr); }
  // The directory does not exist yet: the logger creates it.
  base::FilePath path() const { return dir_.path() / "logs" / "lite_installer.log"; }
  base::FilePath old_path() const { return dir_.path() / "logs" / "lite_installer_old.log"; }

  tavrix_test::ScopedTempDir dir_;
};

TEST_F(FileLoggerTest, WritesOneUtcLinePerStatement) {
  ScopedTimeZone zone("TVX-5:30");  // local time 5.5 hours ahead of UTC
  SetLogger(std::make_unique<FileLogger>(path(), kLogMaxSize));
  struct Case {
    int severity;
    const char* word;
  };
  const Case cases[] = {{LOG_INFO, "INFO"}, {LOG_ERROR, "ERROR"}, {LOG_WARNING, "WARNING"}};

  const base::Time before = base::Time::Now();
  for (int i = 0; i < 3; ++i) {
    LogMessage(cases[i].severity, "lite_installer::MainWindow::OnInitDialog", 100 + i) << "message " << i;
  }
  const base::Time after = base::Time::Now();

  const std::vector<std::string> lines = Lines(ReadFile(path()));
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, RecordLine()));
    EXPECT_EQ(m[10], cases[i].word);
    EXPECT_EQ(m[11], "message " + std::to_string(i));
    EXPECT_EQ(m[12], "lite_installer::MainWindow::OnInitDialog");
    EXPECT_EQ(m[13], std::to_string(100 + i));
    EXPECT_EQ(std::stoul(m[8]), static_cast<unsigned long>(getpid()));
    EXPECT_EQ(std::stoul(m[9]), static_cast<unsigned long>(gettid()));

    base::Time::Exploded e;
    e.year = std::stoi(m[1]);
    e.month = std::stoi(m[2]);
    e.day_of_month = std::stoi(m[3]);
    e.hour = std::stoi(m[4]);
    e.minute = std::stoi(m[5]);
    e.second = std::stoi(m[6]);
    e.millisecond = std::stoi(m[7]);
    base::Time written;
    ASSERT_TRUE(base::Time::FromUTCExploded(e, &written));
    // Millisecond resolution: the written time is `before` or later, cut to
    // whole milliseconds.
    EXPECT_GE(written.ToInternalValue(), before.ToInternalValue() / 1000 * 1000);
    EXPECT_LE(written, after);
  }
}

TEST(FileLoggerFormatTest, TimestampPrefix) {
  struct Case {
    base::Time time;
    uint32_t pid, tid;
    const char* expected;
  };
  const Case cases[] = {
      // Microseconds are cut, not rounded; ids get at least two digits.
      {FixedTime() + base::TimeDelta::FromMicroseconds(999), 7, 4, "2024-02-29 23:59:58.007 07:04 "},
      {FixedTime(), 4000000000u, 123456, "2024-02-29 23:59:58.007 4000000000:123456 "},
      {base::Time::FromUnixMicroseconds(0), 0, 0, "1970-01-01 00:00:00.000 00:00 "},
  };
  for (const Case& c : cases) {
    LogRecord r;
    r.time = c.time;
    r.process_id = c.pid;
    r.thread_id = c.tid;
    EXPECT_EQ(FileLogger::TimestampPrefix(r), c.expected);
  }
}

TEST_F(FileLoggerTest, ErrorVariantWithEmptyTextHasNoSeparator) {
  SetLogger(std::make_unique<FileLogger>(path(), kLogMaxSize));
  errno = EACCES;
  const int line = __LINE__ + 1;
  TPLOG(ERROR, "corupdater::GetUserIdFilePath");
  errno = ENOENT;
  TPLOG(WARNING, "fn") << "Open failed";

  const std::vector<std::string> lines = Lines(ReadFile(path()));
  ASSERT_EQ(lines.size(), 2u);
  const std::string expected0 = std::string("ERROR: 13, ") + strerror(EACCES) +
                                " (corupdater::GetUserIdFilePath:" + std::to_string(line) + ")";
  EXPECT_TRUE(base::EndsWith(lines[0], expected0)) << lines[0];
  EXPECT_TRUE(base::EndsWith(lines[1], std::string("WARNING: Open failed - 2, ") + strerror(ENOENT) + " (fn:" +
                                           std::to_string(line + 2) + ")"))
      << lines[1];
}

TEST_F(FileLoggerTest, OverlongLocationDropsTheRecord) {
  // " (" + function + ":7)" must stay below 200 bytes.
  struct Case {
    size_t function_length;
    bool written;
  };
  const Case cases[] = {{194, true}, {195, false}, {400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function_length);
    base::DeleteFile(path());
    const std::string function(c.function_length, 'f');
    FileLogger logger(path(), kLogMaxSize);
    const LogRecord record = MakeRecord("text", LOG_INFO, function.c_str(), 7);
    logger.Emit(record);
    EXPECT_EQ(ReadFile(path()), c.written ? ExpectedLine(record) : "");
  }
}

TEST_F(FileLoggerTest, RotatesWhenPrefixPlusTextReachesMaxSize) {
  constexpr uint32_t kMax = 4096;
  // The file is exactly (prefix + 40 bytes of text) short of kMax: a text of
  // 40 bytes reaches the limit and rotates; 39 bytes stays below and appends.
  const size_t gap = FileLogger::TimestampPrefix(MakeRecord("")).size() + 40;
  const std::string filler = std::string(kMax - gap - 1, 'f') + "\n";
  struct Case {
    size_t text_length;
    bool rotates;
  };
  const Case cases[] = {{40, true}, {39, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_length);
    ASSERT_TRUE(base::CreateDirectories(path().parent_path()));
    ASSERT_TRUE(base::WriteFileAtomically(path(), filler));
    ASSERT_TRUE(base::WriteFileAtomically(old_path(), "stale old log\n"));

    FileLogger logger(path(), kMax);
    const LogRecord record = MakeRecord(std::string(c.text_length, 'r'));
    logger.Emit(record);

    if (c.rotates) {
      // The record starts the new file; the previous old log is replaced.
      EXPECT_EQ(ReadFile(path()), ExpectedLine(record));
      EXPECT_EQ(ReadFile(old_path()), filler);
    } else {
      EXPECT_EQ(ReadFile(path()), filler + ExpectedLine(record));
      EXPECT_EQ(ReadFile(old_path()), "stale old log\n");
    }
  }
}

TEST_F(FileLoggerTest, FailedRotationIsNotedOnceAndNeverRetried) {
  constexpr uint32_t kMax = 512;
  // The old-log name is taken by a non-empty directory: the move fails.
  ASSERT_TRUE(base::CreateDirectories(old_path() / "keep"));
  ASSERT_TRUE(base::WriteFileAtomically(old_path() / "keep" / "file", "x"));

  FileLogger logger(path(), kMax);
  std::vector<LogRecord> records;
  for (int i = 0; i < 20; ++i) {
    records.push_back(MakeRecord("record " + std::to_string(i) + " " + std::string(60, 'p')));
    logger.Emit(records.back());
  }

  const std::string contents = ReadFile(path());
  EXPECT_GT(contents.size(), kMax);  // grows on once rotation has failed
  const std::vector<std::string> lines = Lines(contents);
  ASSERT_EQ(lines.size(), 21u);
  const std::string failure = FileLogger::TimestampPrefix(records[0]) + "LOGGING: Failed to rotate log file " +
                              base::PathToUTF8(path()) + ": -5";
  size_t failure_at = lines.size();
  for (size_t i = 0, next_record = 0; i < lines.size(); ++i) {
    if (lines[i] == failure) {
      EXPECT_EQ(failure_at, lines.size()) << "noted twice";
      failure_at = i;
      continue;
    }
    ASSERT_LT(next_record, records.size());
    EXPECT_EQ(lines[i] + "\n", ExpectedLine(records[next_record++]));
  }
  // The first records fit; the note comes just before the first that did not.
  ASSERT_LT(failure_at, lines.size());
  EXPECT_GT(failure_at, 0u);
  EXPECT_TRUE(base::PathExists(old_path() / "keep" / "file"));

  // Even with the obstacle gone, this logger does not try again.
  ASSERT_TRUE(base::DeletePathRecursively(old_path()));
  logger.Emit(MakeRecord("after the obstacle is gone"));
  EXPECT_FALSE(base::PathExists(old_path()));
  EXPECT_EQ(Lines(ReadFile(path())).size(), 22u);

  // A new logger rotates normally.
  FileLogger fresh(path(), kMax);
  const LogRecord record = MakeRecord("fresh");
  fresh.Emit(record);
  EXPECT_EQ(ReadFile(path()), ExpectedLine(record));
  EXPECT_EQ(Lines(ReadFile(old_path())).size(), 22u);
}

TEST(FileLoggerMutexTest, NameDependsOnThePathOnly) {
  EXPECT_EQ(FileLogger::MutexNameForPath(base::FilePath("/tmp/x.log")),
            "corupdater log 9c8d9e564c3a843f986215af739680dc");
  const std::string path = "/tmp/tavrix/lite_installer.log";
  EXPECT_EQ(FileLogger::MutexNameForPath(base::FilePath(path)),
            FileLogger::MutexNameForPath(base::FilePath(std::string(path))));
  EXPECT_EQ(FileLogger::MutexNameForPath(base::FilePath(path)), "corupdater log e108fb0262f772ed584d83e83b979159");
  EXPECT_NE(FileLogger::MutexNameForPath(base::FilePath(path)),
            FileLogger::MutexNameForPath(base::FilePath("/tmp/tavrix/lite_installer_old.log")));
}

// Holds the log mutex of args[0] from the moment it creates args[1] until
// args[2] appears.
TAVRIX_TEST_CHILD(HoldLogMutex) {
  std::unique_ptr<platform::NamedMutex> mutex =
      platform::NamedMutex::Create(FileLogger::MutexNameForPath(base::FilePath(args.at(0))));
  if (!mutex) return 2;
  if (mutex->Lock(10000) == platform::LockResult::kNotLocked) return 3;
  if (!base::WriteFileAtomically(base::FilePath(args.at(1)), "")) return 4;
  const bool released = WaitForFile(base::FilePath(args.at(2)));
  mutex->Unlock();
  return released ? 0 : 5;
}

TEST_F(FileLoggerTest, LockTimeoutStillWritesAndIsNotedOnce) {
  const base::FilePath ready = dir_.path() / "ready";
  const base::FilePath release = dir_.path() / "release";
  platform::Process holder =
      tavrix_test::StartChild("HoldLogMutex", {path().string(), ready.string(), release.string()});
  ASSERT_TRUE(holder.IsValid());
  ASSERT_TRUE(WaitForFile(ready));

  FileLogger logger(path(), kLogMaxSize);
  logger.set_lock_timeout_ms_for_testing(50);  // the peer holds it far longer
  std::vector<LogRecord> records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(MakeRecord("while held " + std::to_string(i)));
    logger.Emit(records.back());
  }
  Touch(release);
  EXPECT_EQ(holder.WaitForExit(), 0);
  records.push_back(MakeRecord("after release"));
  logger.Emit(records.back());

  std::string expected = FileLogger::TimestampPrefix(records[0]) + "LOGGING: Failed to lock log file " +
                         base::PathToUTF8(path()) + "\n";
  for (const LogRecord& r : records) expected += ExpectedLine(r);
  EXPECT_EQ(ReadFile(path()), expected);
}

TEST_F(FileLoggerTest, OpensTheFileOnlyOnceThePeerHasFinished) {
  // A peer process holds the mutex while the record waits, and rotates the
  // log meanwhile. The record must land in the new file: a descriptor opened
  // before the wait would still point at the file now called old.
  ASSERT_TRUE(base::CreateDirectories(path().parent_path()));
  ASSERT_TRUE(base::WriteFileAtomically(path(), "before\n"));
  const base::FilePath ready = dir_.path() / "ready";
  const base::FilePath release = dir_.path() / "release";
  platform::Process holder =
      tavrix_test::StartChild("HoldLogMutex", {path().string(), ready.string(), release.string()});
  ASSERT_TRUE(holder.IsValid());
  ASSERT_TRUE(WaitForFile(ready));

  FileLogger logger(path(), kLogMaxSize);
  logger.set_lock_timeout_ms_for_testing(120000);
  const LogRecord record = MakeRecord("waited");
  std::thread writer([&] { logger.Emit(record); });
  // Give the writer time to reach the wait (the outcome checked below does
  // not depend on it; it only makes the stale-descriptor case observable).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadFile(path()), "before\n");  // nothing written while the peer holds the mutex
  ASSERT_EQ(platform::ReplaceFile(path(), old_path()), platform::kFileOk);
  Touch(release);
  writer.join();
  EXPECT_EQ(holder.WaitForExit(), 0);

  EXPECT_EQ(ReadFile(path()), ExpectedLine(record));
  EXPECT_EQ(ReadFile(old_path()), "before\n");
}

// Takes the log mutex of args[0] and ends without releasing it.
TAVRIX_TEST_CHILD(LockLogMutexAndDie) {
  std::unique_ptr<platform::NamedMutex> mutex =
      platform::NamedMutex::Create(FileLogger::MutexNameForPath(base::FilePath(args.at(0))));
  if (!mutex) return 2;
  if (mutex->Lock(10000) == platform::LockResult::kNotLocked) return 3;
  std::_Exit(0);
}

TEST_F(FileLoggerTest, AbandonedMutexIsNotedEachTime) {
  FileLogger logger(path(), kLogMaxSize);
  std::string expected;
  for (int round = 0; round < 2; ++round) {
    platform::Process child = tavrix_test::StartChild("LockLogMutexAndDie", {path().string()});
    ASSERT_TRUE(child.IsValid());
    ASSERT_EQ(child.WaitForExit(), 0);
    const LogRecord first = MakeRecord("round " + std::to_string(round) + " first");
    const LogRecord second = MakeRecord("round " + std::to_string(round) + " second");
    logger.Emit(first);
    logger.Emit(second);
    expected += FileLogger::TimestampPrefix(first) + "LOGGING: Abandoned log mutex recovered for file " +
                base::PathToUTF8(path()) + "\n" + ExpectedLine(first) + ExpectedLine(second);
  }
  EXPECT_EQ(ReadFile(path()), expected);
}

TEST_F(FileLoggerTest, UnreachableFileLosesTheRecordQuietly) {
  // A regular file where the log directory should be, and a directory where
  // the log file should be.
  ASSERT_TRUE(base::WriteFileAtomically(dir_.path() / "blocker", "not a directory"));
  ASSERT_TRUE(base::CreateDirectories(dir_.path() / "dir.log"));
  const base::FilePath unreachable[] = {dir_.path() / "blocker" / "sub" / "lite_installer.log",
                                        dir_.path() / "dir.log"};
  for (const base::FilePath& bad : unreachable) {
    SCOPED_TRACE(bad.string());
    SetLogger(std::make_unique<FileLogger>(bad, kLogMaxSize));
    TLOG(INFO, "fn") << "lost";
    TPLOG(ERROR, "fn") << "lost too";
  }
  EXPECT_EQ(ReadFile(dir_.path() / "blocker"), "not a directory");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "dir.log"));

  // Later records to a good path are written.
  SetLogger(std::make_unique<FileLogger>(path(), kLogMaxSize));
  TLOG(INFO, "fn") << "kept";
  const std::vector<std::string> lines = Lines(ReadFile(path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(base::EndsWith(lines[0], "INFO: kept (fn:" + std::to_string(__LINE__ - 3) + ")")) << lines[0];
}

TEST_F(FileLoggerTest, ThreadsOfOneProcessNeverShareALine) {
  SetLogger(std::make_unique<FileLogger>(path(), kLogMaxSize));
  constexpr int kThreads = 4, kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) TLOG(INFO, "worker") << "thread " << t << " seq " << i;
    });
  }
  for (std::thread& t : threads) t.join();

  std::vector<int> next(kThreads, 0);
  const std::regex text_re(R"(thread (\d) seq (\d+))");
  for (const std::string& line : Lines(ReadFile(path()))) {
    std::smatch m, t;
    ASSERT_TRUE(std::regex_match(line, m, RecordLine())) << line;
    const std::string text = m[11];
    ASSERT_TRUE(std::regex_match(text, t, text_re)) << line;
    const int thread = std::stoi(t[1]);
    EXPECT_EQ(std::stoi(t[2]), next[thread]++) << line;
  }
  for (int n : next) EXPECT_EQ(n, kRecords);
}

// One of several writer processes: args = path, writer id, records, max size,
// barrier directory. The writers start together and meet again just before
// their last kTail records, so every writer's last records are among the
// newest in the log.
constexpr int kTail = 10;

TAVRIX_TEST_CHILD(LogWriter) {
  const base::FilePath path(args.at(0));
  const int writer = std::stoi(args.at(1));
  const int count = std::stoi(args.at(2));
  const uint32_t max_size = static_cast<uint32_t>(std::stoul(args.at(3)));
  const base::FilePath barrier(args.at(4));
  const int writers = std::stoi(args.at(5));
  auto meet = [&](const std::string& stage) {
    if (!base::WriteFileAtomically(barrier / (stage + std::to_string(writer)), "")) return false;
    for (int w = 0; w < writers; ++w) {
      if (!WaitForFile(barrier / (stage + std::to_string(w)))) return false;
    }
    return true;
  };

  SetLogger(std::make_unique<FileLogger>(path, max_size));
  const std::string padding(40, static_cast<char>('a' + writer));
  if (!meet("start.")) return 2;
  for (int i = 0; i < count; ++i) {
    if (i == count - kTail && !meet("tail.")) return 3;
    TLOG(INFO, "LogWriter") << "writer " << writer << " seq " << i << " " << padding;
  }
  SetLogger(nullptr);
  return 0;
}

TEST_F(FileLoggerTest, ConcurrentProcessesLoseOnlyRotatedOutRecords) {
  constexpr int kWriters = 4, kRecords = 5000;
  constexpr uint32_t kMax = 64 * 1024;
  const base::FilePath barrier = dir_.path() / "barrier";
  ASSERT_TRUE(base::CreateDirectories(barrier));

  std::vector<platform::Process> children;
  std::map<unsigned long, int> writer_of_pid;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(tavrix_test::StartChild(
        "LogWriter", {path().string(), std::to_string(w), std::to_string(kRecords), std::to_string(kMax),
                      barrier.string(), std::to_string(kWriters)}));
    ASSERT_TRUE(children.back().IsValid());
    writer_of_pid[static_cast<unsigned long>(children.back().pid())] = w;
  }
  for (platform::Process& child : children) EXPECT_EQ(child.WaitForExit(), 0);

  // Old file first, then the current one: together they hold the newest
  // records in the order they were written.
  ASSERT_TRUE(base::PathExists(old_path())) << "no rotation happened";
  const std::string old_contents = ReadFile(old_path());
  const std::string current_contents = ReadFile(path());
  // Rotation happens before a record would reach kMax; only the level,
  // location and line feed of the last record may go past it.
  EXPECT_LT(old_contents.size(), kMax + 100);
  EXPECT_LT(current_contents.size(), kMax + 100);
  // ... and not much before: the old file was full when it was moved aside.
  // A writer that checked a file another process had already rotated would
  // rotate the fresh file on top of it and leave a short old log.
  EXPECT_GT(old_contents.size(), kMax - 200);

  std::vector<std::vector<int>> seqs(kWriters);
  const std::regex text_re(R"(writer (\d) seq (\d+) ([a-z]+))");
  size_t total = 0;
  for (const std::string& line : Lines(old_contents + current_contents)) {
    std::smatch m, t;
    ASSERT_TRUE(std::regex_match(line, m, RecordLine())) << "malformed or shared line: " << line;
    const std::string text = m[11];
    ASSERT_TRUE(std::regex_match(text, t, text_re)) << line;
    const int writer = std::stoi(t[1]);
    ASSERT_LT(writer, kWriters);
    EXPECT_EQ(t[3], std::string(40, static_cast<char>('a' + writer))) << line;
    EXPECT_EQ(writer_of_pid[std::stoul(m[8])], writer) << line;
    seqs[writer].push_back(std::stoi(t[2]));
    ++total;
  }
  EXPECT_LT(total, static_cast<size_t>(kWriters * kRecords)) << "the oldest records rotate out";

  // Per writer: a gap-free, duplicate-free run ending at the last record, so
  // nothing is missing except the oldest records.
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    ASSERT_GE(seqs[w].size(), static_cast<size_t>(kTail));
    const int first = seqs[w].front();
    for (size_t i = 0; i < seqs[w].size(); ++i) {
      ASSERT_EQ(seqs[w][i], first + static_cast<int>(i)) << "gap or duplicate at index " << i;
    }
    EXPECT_EQ(seqs[w].back(), kRecords - 1);
  }
}

// Writes GetLogFilePath() into args[0].
TAVRIX_TEST_CHILD(PrintLogFilePath) {
  return base::WriteFileAtomically(base::FilePath(args.at(0)), GetLogFilePath().string()) ? 0 : 2;
}

TEST(LogFilePathTest, LivesInTheUserTempDirectory) {
  tavrix_test::ScopedTempDir temp;  // private (0700), owned by this user
  tavrix_test::ScopedTempDir out;
  platform::Process child = tavrix_test::StartChild("PrintLogFilePath", {(out.path() / "path").string()},
                                                    {{"TMPDIR", temp.path().string()}});
  ASSERT_TRUE(child.IsValid());
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(out.path() / "path"), temp.path().string() + "/lite_installer.log");
}

}  // namespace
}  // namespace corupdater
