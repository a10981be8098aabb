// The log statement and the process-wide logger slot.
#include "support/logging.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/process.h"
#include "support/file_logger.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace corupdater {
namespace {

// Keeps every completed record; reports its own destruction.
class RecordingLogger : public Logger {
 public:
  RecordingLogger(std::vector<LogRecord>* records, bool* destroyed) : records_(records), destroyed_(destroyed) {}
  ~RecordingLogger() override { *destroyed_ = true; }
  void Emit(const LogRecord& record) override { records_->push_back(record); }

 private:
  std::vector<LogRecord>* records_;
  bool* destroyed_;
};

class LogStatementTest : public testing::Test {
 protected:
  void SetUp() override { SetLogger(std::make_unique<RecordingLogger>(&records_, &destroyed_)); }
  void TearDown() override { SetLogger(nullptr); }

  std::vector<LogRecord> records_;
  bool destroyed_ = false;
};

TEST_F(LogStatementTest, CapturesRecordAndConvertsStreamedValues) {
  const base::Time before = base::Time::Now();
  const int line = __LINE__ + 1;
  TLOG(WARNING, "ns::Class::Method") << "n=" << 42 << " neg=" << -7 << " big=" << uint64_t{18446744073709551615u}
                                     << " wide=" << u"\u043f\u0443\u0442\u044c" << " path="
                                     << base::FilePath("/tmp/\xc3\xa9t\xc3\xa9.log") << " c=" << 'x'
                                     << " b=" << true << " null=" << static_cast<const char*>(nullptr);
  const base::Time after = base::Time::Now();

  ASSERT_EQ(records_.size(), 1u);
  const LogRecord& r = records_[0];
  EXPECT_EQ(r.severity, LOG_WARNING);
  EXPECT_STREQ(r.function, "ns::Class::Method");
  EXPECT_EQ(r.line, line);
  EXPECT_EQ(r.text,
            "n=42 neg=-7 big=18446744073709551615 wide=\xd0\xbf\xd1\x83\xd1\x82\xd1\x8c path=/tmp/\xc3\xa9t\xc3\xa9.log c=x "
            "b=1 null=");
  EXPECT_LE(before, r.time);
  EXPECT_LE(r.time, after);
  EXPECT_EQ(r.process_id, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(r.thread_id, static_cast<uint32_t>(gettid()));
}

TEST_F(LogStatementTest, SeverityNames) {
  EXPECT_STREQ(SeverityName(LOG_INFO), "INFO");
  EXPECT_STREQ(SeverityName(LOG_ERROR), "ERROR");
  EXPECT_STREQ(SeverityName(LOG_WARNING), "WARNING");
  EXPECT_EQ(LOG_ERROR, 1);
  EXPECT_EQ(LOG_WARNING, 2);
}

TEST_F(LogStatementTest, ErrorVariantAppendsSystemErrorText) {
  struct Case {
    const char* text;
    int error;
    std::string expected;
  };
  const Case cases[] = {
      {"Failed to open", ENOENT, "Failed to open - 2, " + std::string(strerror(ENOENT))},
      // An empty text gets no separator: the code follows the level directly.
      {"", EACCES, "13, " + std::string(strerror(EACCES))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    records_.clear();
    platform::SetLastSystemError(c.error);
    TPLOG(ERROR, "corupdater::GetUserIdFilePath") << c.text;
    // The statement leaves the caller's last error as it found it.
    EXPECT_EQ(platform::GetLastSystemError(), c.error);
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].severity, LOG_ERROR);
    EXPECT_EQ(records_[0].text, c.expected);
  }
}

TEST_F(LogStatementTest, ErrorIsReadWhenTheStatementStarts) {
  platform::SetLastSystemError(EACCES);
  TPLOG(ERROR, "fn") << "a" << (platform::SetLastSystemError(ENOENT), "b");
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].text, "ab - 13, " + std::string(strerror(EACCES)));
}

TEST(SystemErrorTextTest, CodeCommaMessage) {
  EXPECT_EQ(SystemErrorText(ENOSPC), "28, " + std::string(strerror(ENOSPC)));
  // Codes are written unsigned.
  const std::string text = SystemErrorText(static_cast<uint32_t>(-1));
  EXPECT_EQ(text.rfind("4294967295, ", 0), 0u) << text;
}

TEST(SystemErrorTextTest, UnknownCodeHasHexFallback) {
  const uint32_t code = 0x7fffabcd;
  if (!platform::SystemErrorMessage(code).empty()) GTEST_SKIP() << "the system has a message for this code";
  EXPECT_EQ(SystemErrorText(code), "2147462093, unknown error 0x7fffabcd\n");
}

TEST(LoggerSlotTest, SetLoggerReplacesAndDestroysThePreviousLogger) {
  std::vector<LogRecord> first_records, second_records;
  bool first_destroyed = false, second_destroyed = false;
  SetLogger(std::make_unique<RecordingLogger>(&first_records, &first_destroyed));
  TLOG(INFO, "fn") << "one";
  SetLogger(std::make_unique<RecordingLogger>(&second_records, &second_destroyed));
  EXPECT_TRUE(first_destroyed);
  TLOG(INFO, "fn") << "two";
  ASSERT_EQ(first_records.size(), 1u);
  EXPECT_EQ(first_records[0].text, "one");
  ASSERT_EQ(second_records.size(), 1u);
  EXPECT_EQ(second_records[0].text, "two");
  EXPECT_FALSE(second_destroyed);
  SetLogger(nullptr);
  EXPECT_TRUE(second_destroyed);
  TLOG(INFO, "fn") << "discarded";  // no logger: nothing happens
  EXPECT_EQ(second_records.size(), 1u);
}

// A fresh process: statements before the logger is installed are dropped.
TAVRIX_TEST_CHILD(LogBeforeAndAfterSetLogger) {
  TLOG(INFO, "child") << "before";
  SetLogger(std::make_unique<FileLogger>(base::FilePath(args.at(0)), kLogMaxSize));
  TLOG(INFO, "child") << "after";
  return 0;
}

TEST(LoggerSlotTest, StatementsBeforeSetLoggerAreDiscarded) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "lite_installer.log";
  platform::Process child = tavrix_test::StartChild("LogBeforeAndAfterSetLogger", {path.string()});
  ASSERT_TRUE(child.IsValid());
  ASSERT_EQ(child.WaitForExit(), 0);
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path, &contents));
  EXPECT_EQ(contents.find("before"), std::string::npos) << contents;
  EXPECT_NE(contents.find("INFO: after (child:"), std::string::npos) << contents;
  EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 1) << contents;
}

}  // namespace
}  // namespace corupdater
