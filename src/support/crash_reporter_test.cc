#include "support/crash_reporter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "platform/random.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"

namespace upload_file_minicrashpad {
namespace {

using tavrix_test::LogCapture;
using tavrix_test::ScopedUserEnvironment;

TEST(CrashReporterTest, ConstructionSetsTheReportParameters) {
  ScopedUserEnvironment env;
  ScopedCrashReporter reporter;
  const auto& params = reporter.params();
  // The user id was created on first use; the client id is that id.
  std::string id_text;
  ASSERT_TRUE(base::ReadFileToString(env.dir() / "config" / "Tavrix" / "ui", &id_text));
  EXPECT_EQ("{" + params.at("uid") + "}", id_text);
  EXPECT_EQ(params.at("report_id").size(), 36u);
  EXPECT_NE(params.at("report_id"), params.at("uid"));
  EXPECT_EQ(params.at("ver"), TAVRIX_PRODUCT_VERSION);
  EXPECT_EQ(params.at("plat"), "Win32");
  EXPECT_EQ(params.at("prod"), "Tavrix");
  EXPECT_EQ(params.at("gzip_enabled"), "true");
  EXPECT_EQ(ScopedCrashReporter::Get(), &reporter);
}

TEST(CrashReporterTest, UnusableUserIdGivesZeroClientIdAndAWarning) {
  ScopedUserEnvironment env;
  base::CreateDirectories(env.dir() / "config" / "Tavrix");
  // An id file whose text is not a GUID is still the user's id; the report
  // then carries the all-zero client id.
  std::ofstream(env.dir() / "config" / "Tavrix" / "ui") << "not-a-guid";
  LogCapture log;
  ScopedCrashReporter reporter;
  EXPECT_EQ(reporter.params().at("uid"), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(reporter.client_id(), base::Guid());
  bool warned = false;
  for (const auto& line : log.lines())
    warned |= line.text == "uid not found, use empty" && line.function == "crashpad::ScopedCrashReporter::Impl::Impl" &&
              line.severity == corupdater::LOG_WARNING;
  EXPECT_TRUE(warned);
}

TEST(CrashReporterTest, SetParamIgnoresEmptyKeysAndValuesAndReplaces) {
  ScopedUserEnvironment env;
  ScopedCrashReporter reporter;
  reporter.SetParam("", "x");
  reporter.SetParam("brand_id", "");
  EXPECT_EQ(reporter.params().count(""), 0u);
  EXPECT_EQ(reporter.params().count("brand_id"), 0u);
  reporter.SetParam("ptype", "installer");
  reporter.SetParam("ptype", "other");
  EXPECT_EQ(reporter.params().at("ptype"), "other");
}

TEST(CrashReporterTest, ScopeEndsWithTheObject) {
  ScopedUserEnvironment env;
  { ScopedCrashReporter reporter; }
  EXPECT_EQ(ScopedCrashReporter::Get(), nullptr);
}

}  // namespace
}  // namespace upload_file_minicrashpad

namespace upload_file_minicrashpad {
namespace {

TEST(CrashReporterTest, UploadUrlQuery) {
  const std::string base = "https://crash.test/submit";
  struct Case {
    std::map<std::string, std::string> params;
    std::string url;
  } cases[] = {
      {{{"prod", "Tavrix"}, {"ver", "24.7.0.2299"}, {"uid", "x"}}, base + "?product=Tavrix&version=24.7.0.2299"},
      {{{"prod", "a b/c"}}, base + "?product=a%20b%2Fc"},
      {{{"guid", "G-1_.~"}, {"ver", "1"}}, base + "?version=1&guid=G-1_.~"},
      {{}, base},
      // Each pair is cut to 127 characters.
      {{{"prod", std::string(200, 'p')}}, base + "?product=" + std::string(127 - 9, 'p')},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildUploadUrl(base, c.params), c.url);
  EXPECT_EQ(BuildUploadUrl("https://crash.test/submit?x=1", {{"prod", "P"}}),
            "https://crash.test/submit?x=1&product=P");
}

TEST(CrashReporterTest, HandoffRoundTrips) {
  CrashHandoff handoff{"/tmp/x/A.dmp",
                       "https://crash.test/submit",
                       *platform::GenerateGuid(),
                       base::Guid(),
                       {{"uid", "u"}, {"ptype", "installer"}}};
  std::optional<CrashHandoff> back = DecodeCrashHandoff(EncodeCrashHandoff(handoff));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dump_path, handoff.dump_path);
  EXPECT_EQ(back->upload_url, handoff.upload_url);
  EXPECT_EQ(back->report_id, handoff.report_id);
  EXPECT_EQ(back->params, handoff.params);
  EXPECT_FALSE(DecodeCrashHandoff(EncodeCrashHandoff(handoff).substr(0, 30)));
}

TEST(CrashReporterTest, DumpPathIsTheReportIdInTheTempDirectory) {
  ScopedUserEnvironment env;
  tavrix_test::ScopedEnvironment tmp("TMPDIR", env.dir().string());
  ScopedCrashReporter reporter;
  EXPECT_EQ(reporter.dump_path(), env.dir() / (reporter.params().at("report_id") + ".dmp"));
  EXPECT_TRUE(reporter.handler_installed());
}

class SendReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = env_.dir() / "R.dmp";
    ASSERT_TRUE(base::WriteFileAtomically(dump_, dump_bytes_));
  }
  std::map<std::string, std::string> Params() const {
    return {{"uid", "00000000-0000-0000-0000-000000000000"},
            {"prod", "Tavrix"},
            {"ver", "1.2.3.4"},
            {"upload_file_minidump", "mine"},
            {"a\"q", "v"}};
  }

  ScopedUserEnvironment env_;
  base::FilePath dump_;
  std::string dump_bytes_ = std::string("MDMP\0\x01\x02", 7) + std::string(100000, 'd');
};

TEST_F(SendReportTest, SendsGzipChunkedMultipartAndDeletesTheDump) {
  tavrix_test::TestHttpsServer server;
  server.Serve("/submit", tavrix_test::Content::Bytes("ok"));
  ASSERT_TRUE(server.Start());
  tavrix_test::ScopedEnvironment ca("TAVRIX_DEV_CA_FILE", server.ca_file().string());
  LogCapture log;
  ASSERT_TRUE(SendReport(Params(), dump_, server.Url("/submit")));
  EXPECT_FALSE(base::PathExists(dump_));

  std::vector<tavrix_test::RecordedRequest> requests = server.RequestsTo("/submit");
  ASSERT_EQ(requests.size(), 1u);
  const tavrix_test::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/submit?product=Tavrix&version=1.2.3.4");
  EXPECT_EQ(r.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.Header("Content-Length"), "");
  const std::string type = r.Header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // The server has undone the gzip encoding and read the form.
  std::map<std::string, std::string> fields;
  for (const tavrix_test::RecordedFormPart& part : r.form) {
    if (part.file_name.empty()) fields[part.name] = part.content;
  }
  EXPECT_EQ(fields, (std::map<std::string, std::string>{
                        {"a%22q", "v"}, {"prod", "Tavrix"}, {"uid", Params().at("uid")}, {"ver", "1.2.3.4"}}));
  ASSERT_EQ(r.form.size(), 5u);
  const tavrix_test::RecordedFormPart* file = nullptr;
  for (const tavrix_test::RecordedFormPart& part : r.form) {
    if (part.name == "upload_file_minidump") file = &part;
  }
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "00000000-0000-0000-0000-000000000000.dmp");
  EXPECT_EQ(file->content_type, "application/octet-stream");
  EXPECT_EQ(file->content, dump_bytes_);

  int reserved = 0;
  for (const auto& line : log.lines())
    reserved += line.text == "reserved key upload_file_minidump, discarding value mine" &&
                line.function == "crashpad::ScopedCrashReporter::Impl::SendReport" &&
                line.severity == corupdater::LOG_WARNING;
  EXPECT_EQ(reserved, 1);
}

TEST_F(SendReportTest, FailedUploadKeepsTheDump) {
  tavrix_test::TestHttpsServer server;
  server.ServeStatus("/submit", 500);
  ASSERT_TRUE(server.Start());
  tavrix_test::ScopedEnvironment ca("TAVRIX_DEV_CA_FILE", server.ca_file().string());
  EXPECT_FALSE(SendReport(Params(), dump_, server.Url("/submit")));
  EXPECT_EQ(server.RequestsTo("/submit").size(), 1u);
  EXPECT_TRUE(base::PathExists(dump_));
  // Nobody listening: the same.
  EXPECT_FALSE(SendReport(Params(), dump_, "https://127.0.0.1:1/submit"));
  EXPECT_TRUE(base::PathExists(dump_));
  // No dump: nothing is sent.
  EXPECT_FALSE(SendReport(Params(), env_.dir() / "missing.dmp", server.Url("/submit")));
  EXPECT_EQ(server.RequestsTo("/submit").size(), 1u);
}

}  // namespace
}  // namespace upload_file_minicrashpad
