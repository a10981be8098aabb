// Real crashes: a child copy of this test program installs the reporter and
// crashes on purpose; its crash helper (this program again, in the helper
// mode) writes the dump and sends it to a loopback HTTPS server. Independent
// readers check the dump: obj2yaml (every stream) and lldb (the backtrace).
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "build_config.h"
#include "platform/crash_handler.h"
#include "platform/process.h"
#include "support/crash_report_stream.h"
#include "support/crash_reporter.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace upload_file_minicrashpad {
namespace {

// args: crash kind, upload URL, wait in ms, then the helper's command line
// (none: the default helper).
TAVRIX_TEST_CHILD(CrashReporterCrash) {
  CrashReporterOptions options;
  options.upload_url = args.at(1);
  options.wait_ms = std::stoll(args.at(2));
  options.helper_argv.assign(args.begin() + 3, args.end());
  ScopedCrashReporter reporter(std::move(options));
  reporter.SetParam("ptype", "installer");
  reporter.SetParam("brand_id", "b\"42");
  reporter.SetParam("upload_file_minidump", "reserved");
  platform::SimulateCrash(*platform::ParseSimulatedCrash(args.at(0)));
}

// A helper that never answers.
TAVRIX_TEST_CHILD(CrashHelperThatHangs) {
  std::this_thread::sleep_for(std::chrono::hours(1));
  return 0;
}

constexpr int kSigsegv = 11, kSigabrt = 6, kSigfpe = 8;

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/submit", tavrix_test::Content::Bytes("ok"));
    server_.ServeStatus("/refuse/submit", 500);
    ASSERT_TRUE(server_.Start());
  }

  int Crash(const std::string& kind, const std::string& path, int64_t wait_ms = 90000,
            const std::vector<std::string>& helper = {}) {
    std::map<std::string, std::string> env = env_.ChildEnvironment();
    env["TMPDIR"] = env_.dir().string();
    env["TAVRIX_DEV_CA_FILE"] = server_.ca_file().string();
    std::vector<std::string> args{kind, server_.Url(path), std::to_string(wait_ms)};
    args.insert(args.end(), helper.begin(), helper.end());
    platform::Process child = tavrix_test::StartChild("CrashReporterCrash", args, env);
    std::optional<int> code = child.WaitForExit(180000);
    if (!code) {
      child.Terminate();
      return 0;
    }
    return *code;
  }

  std::vector<base::FilePath> Dumps() const {
    std::vector<base::FilePath> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(env_.dir()))
      if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    return dumps;
  }

  std::string Log() const {
    std::string log;
    base::ReadFileToString(env_.dir() / "lite_installer.log", &log);
    return log;
  }

  tavrix_test::ScopedUserEnvironment env_;
  tavrix_test::TestHttpsServer server_;
};

// obj2yaml's reading of a dump; empty when it refuses the file.
std::string Obj2Yaml(const base::FilePath& dump) {
  tavrix_test::RunResult r = tavrix_test::RunProgram({"/usr/bin/obj2yaml", dump.string()});
  return r.exit_code == 0 ? r.output : std::string();
}

TEST_F(CrashTest, EachCrashIsDumpedAndSentAndEndsWithItsSignal) {
  struct Case {
    const char* kind;
    int signal;
  } cases[] = {{"segv", kSigsegv}, {"abort", kSigabrt}, {"fpe", kSigfpe}, {"thread", kSigsegv}};
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Crash(c.kind, "/submit"), -c.signal);
    std::vector<tavrix_test::RecordedRequest> requests = server_.RequestsTo("/submit");
    ASSERT_EQ(requests.size(), ++sent);
    const tavrix_test::RecordedRequest& r = requests.back();
    EXPECT_EQ(r.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r.target, "/submit?product=Tavrix&version=" TAVRIX_PRODUCT_VERSION);
    std::map<std::string, std::string> fields;
    const tavrix_test::RecordedFormPart* dump = nullptr;
    for (const tavrix_test::RecordedFormPart& part : r.form) {
      if (!part.file_name.empty()) {
        EXPECT_EQ(part.name, "upload_file_minidump");
        dump = &part;
      } else {
        fields[part.name] = part.content;
      }
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : fields) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"brand_id", "gzip_enabled", "plat", "prod", "ptype", "report_id", "uid",
                                               "ver"}));
    EXPECT_EQ(fields["brand_id"], "b\"42");
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->file_name, fields["uid"] + ".dmp");

    // The dump as it arrived: every stream readable, the report stream
    // fixed up and holding every parameter (the reserved one too).
    const base::FilePath received = env_.dir() / "received.dmp";
    ASSERT_TRUE(base::WriteFileAtomically(received, dump->content));
    const std::string yaml = Obj2Yaml(received);
    for (const char* stream :
         {"ThreadList", "MemoryList", "Exception", "SystemInfo", "MiscInfo", "ModuleList", "0x43500001"})
      EXPECT_NE(yaml.find(std::string("- Type:            ") + stream), std::string::npos) << stream;
    char code[32];
    std::snprintf(code, sizeof(code), "Exception Code:  0x%X\n", c.signal);
    EXPECT_NE(yaml.find(code), std::string::npos) << code;
    std::optional<std::pair<std::string, uint32_t>> stream = ReadDumpStream(received, kReportInfoStreamType);
    ASSERT_TRUE(stream);
    std::optional<ReportInfo> info = ParseReportInfoStream(stream->first, stream->second);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->params.at("ptype"), "installer");
    EXPECT_EQ(info->params.at("upload_file_minidump"), "reserved");
    EXPECT_EQ(info->params.at("report_id"), fields["report_id"]);
    EXPECT_EQ(GuidToReportText(info->report_id), fields["report_id"]);
    EXPECT_EQ(GuidToReportText(info->client_id), fields["uid"]);
    base::DeleteFile(received);

    // Sent, so deleted.
    EXPECT_TRUE(Dumps().empty());
  }
  EXPECT_NE(Log().find("reserved key upload_file_minidump, discarding value reserved"), std::string::npos);
}

TEST_F(CrashTest, RefusedUploadKeepsADumpThatDebuggersRead) {
  EXPECT_EQ(Crash("segv", "/refuse/submit"), -kSigsegv);
  EXPECT_EQ(server_.RequestsTo("/refuse/submit").size(), 1u);
  std::vector<base::FilePath> dumps = Dumps();
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), std::regex("[0-9A-F-]{36}\\.dmp")));

  // lldb loads the dump with this program's symbols and names the function
  // that crashed at the top of the crashing thread's backtrace.
  tavrix_test::RunResult lldb = tavrix_test::RunProgram(
      {"/usr/bin/lldb-14", "--batch", "-o", "target create --core " + dumps[0].string(), "-o", "bt"});
  EXPECT_EQ(lldb.exit_code, 0) << lldb.output;
  EXPECT_NE(lldb.output.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb.output;
  EXPECT_TRUE(std::regex_search(lldb.output, std::regex("frame #0: .*CrashWithNullWrite")) &&
              std::regex_search(lldb.output, std::regex("frame #1: .*SimulateCrash")))
      << lldb.output;

  // obj2yaml reads the whole file and refuses a truncated one.
  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(dumps[0], &bytes));
  EXPECT_FALSE(Obj2Yaml(dumps[0]).empty());
  const base::FilePath cut = env_.dir() / "cut.bin";
  ASSERT_TRUE(base::WriteFileAtomically(cut, bytes.substr(0, bytes.size() - 200)));
  EXPECT_TRUE(Obj2Yaml(cut).empty());

  // Only stacks and the memory around the fault: well below the goal.
  EXPECT_LT(bytes.size(), 2u << 20);
}

TEST_F(CrashTest, AHelperThatNeverAnswersDoesNotHoldTheProcess) {
  const std::vector<std::string> helper{platform::GetOwnExecutablePath().string(),
                                        "--tavrix-test-child=CrashHelperThatHangs"};
  EXPECT_EQ(Crash("segv", "/submit", 500, helper), -kSigsegv);
  EXPECT_TRUE(server_.RequestsTo("/submit").empty());
  // A helper that does not even start changes nothing either.
  EXPECT_EQ(Crash("abort", "/submit", 5000, {"/nonexistent/helper"}), -kSigabrt);
  EXPECT_TRUE(Dumps().empty());
}

}  // namespace
}  // namespace upload_file_minicrashpad
