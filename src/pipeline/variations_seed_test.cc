#include "pipeline/variations_seed.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/base64.h"
#include "base/file_util.h"
#include "base/json.h"
#include "platform/event.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_https_server.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

using tavrix_test::LogCapture;

constexpr char kFunction[] = "installer::DownloadAndSaveVariations";

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The seed file as the browser reads it back.
std::map<std::string, std::string> ReadSeedFile(const base::FilePath& path) {
  std::string text;
  if (!base::ReadFileToString(path, &text)) return {};
  std::optional<base::Json> json = base::ParseJson(text);
  if (!json || !json->is_object()) return {{"<error>", text}};
  std::map<std::string, std::string> members;
  for (const auto& [key, value] : json->items())
    members[key] = value.is_string() ? value.get<std::string>() : "<not a string>";
  return members;
}

ResponseHeaderLookup Headers(std::map<std::string, std::string> headers) {
  return [headers](std::string_view name) {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
  };
}

TEST(VariationsSeedTest, FileHoldsTheFourMembersInKeyOrder) {
  const std::string text = VariationsSeedJson("seed", "sig", "Tue, 01 Dec 2026 10:00:00 GMT", "ru");
  // Pretty-printed, ascending key order.
  EXPECT_EQ(text,
            "{\n"
            "  \"variations_country\": \"ru\",\n"
            "  \"variations_last_modified_time\": \"Tue, 01 Dec 2026 10:00:00 GMT\",\n"
            "  \"variations_seed_base64\": \"c2VlZA==\",\n"
            "  \"variations_seed_signature\": \"sig\"\n"
            "}");
}

TEST(VariationsSeedTest, SavesAndReplaces) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "variations";
  ASSERT_TRUE(base::WriteFileAtomically(path, "an older, longer seed file that must go entirely"));
  ASSERT_TRUE(SaveVariations(path, AllByteValues(), "MEUCIQ+/=", "", ""));
  std::map<std::string, std::string> members = ReadSeedFile(path);
  EXPECT_EQ(members.size(), 4u);
  EXPECT_EQ(base::Base64Decode(members["variations_seed_base64"]), AllByteValues());
  EXPECT_EQ(members["variations_seed_signature"], "MEUCIQ+/=");
  EXPECT_EQ(members["variations_last_modified_time"], "");
  EXPECT_EQ(members["variations_country"], "");

  ASSERT_TRUE(SaveVariations(path, "", "s", "lm", "by"));
  members = ReadSeedFile(path);
  EXPECT_EQ(members["variations_seed_base64"], "");
  EXPECT_EQ(members["variations_country"], "by");
}

TEST(VariationsSeedTest, WriteFailureLogsAndLeavesNoFile) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "missing-dir" / "variations";
  LogCapture log;
  EXPECT_FALSE(SaveVariations(path, "seed", "sig", "", ""));
  EXPECT_FALSE(base::PathExists(path));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, corupdater::LOG_ERROR);
  EXPECT_EQ(lines[0].function, "installer::SaveVariations");
  EXPECT_EQ(lines[0].text.rfind("Failed to save downloaded variations update to " + path.string() + " - ", 0), 0u);
}

// After a download: the signature header is required; the two metadata
// headers are optional.
TEST(VariationsSeedTest, DownloadedResponse) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "abt";
  struct Case {
    const char* name;
    std::string body;
    std::map<std::string, std::string> headers;
    bool saved;
    std::map<std::string, std::string> members;
  } cases[] = {
      {"all headers",
       "seed",
       {{"X-Seed-Signature", "sig"}, {"Last-Modified", "lm"}, {"X-Country", "kz"}},
       true,
       {{"variations_country", "kz"},
        {"variations_last_modified_time", "lm"},
        {"variations_seed_base64", "c2VlZA=="},
        {"variations_seed_signature", "sig"}}},
      {"signature only",
       "seed",
       {{"X-Seed-Signature", "sig"}},
       true,
       {{"variations_country", ""},
        {"variations_last_modified_time", ""},
        {"variations_seed_base64", "c2VlZA=="},
        {"variations_seed_signature", "sig"}}},
      {"empty body",
       "",
       {{"X-Seed-Signature", "sig"}},
       true,
       {{"variations_country", ""},
        {"variations_last_modified_time", ""},
        {"variations_seed_base64", ""},
        {"variations_seed_signature", "sig"}}},
      {"no signature", "seed", {{"Last-Modified", "lm"}, {"X-Country", "kz"}}, false, {}},
      {"empty signature", "seed", {{"X-Seed-Signature", ""}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::DeleteFile(path);
    LogCapture log;
    EXPECT_EQ(SaveDownloadedVariations(path, c.body, Headers(c.headers)), c.saved);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, kFunction);
    if (c.saved) {
      EXPECT_EQ(lines[0].severity, corupdater::LOG_INFO);
      EXPECT_EQ(lines[0].text, "Variations are saved in " + path.string());
      EXPECT_EQ(ReadSeedFile(path), c.members);
    } else {
      EXPECT_EQ(lines[0].severity, corupdater::LOG_ERROR);
      EXPECT_EQ(lines[0].text.rfind("Failed to get variations seed signature - ", 0), 0u);
      EXPECT_FALSE(base::PathExists(path));
    }
  }
}

TEST(VariationsSeedTest, DownloadedResponseThatCannotBeWritten) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "missing-dir" / "variations";
  LogCapture log;
  EXPECT_FALSE(SaveDownloadedVariations(path, "seed", Headers({{"X-Seed-Signature", "sig"}})));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].function, "installer::SaveVariations");
  EXPECT_EQ(lines[1].function, kFunction);
  EXPECT_EQ(lines[1].severity, corupdater::LOG_ERROR);
  EXPECT_EQ(lines[1].text.rfind("Failed to save variations in " + path.string() + " - ", 0), 0u);
}

// The whole download against a loopback server: only a complete success
// with a signature leaves a seed file.
TEST(VariationsSeedTest, DownloadAndSave) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "variations";
  const std::string seed = AllByteValues();
  const std::string ok_head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(seed.size()) + "\r\nConnection: close\r\n";
  struct Case {
    const char* name;
    std::string answer;
    bool saved;
    std::string log;  // the start of the last line
  } cases[] = {
      {"complete with every header",
       ok_head + "X-Seed-Signature: c2ln\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nX-Country: kz\r\n\r\n" +
           seed,
       true, "Variations are saved in " + path.string()},
      {"no signature", ok_head + "X-Country: kz\r\n\r\n" + seed, false, "Failed to get variations seed signature - "},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nX-Seed-Signature: c2ln\r\n\r\n", false,
       "Failed to download variations seed: final_query_info-404-"},
      {"body cut short", ok_head + "X-Seed-Signature: c2ln\r\n\r\n" + seed.substr(0, 10), false,
       "Failed to download variations seed: internet_read-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::DeleteFile(path);
    tavrix_test::TestHttpsServer server({.scheme = tavrix_test::TestHttpsServer::Scheme::kHttp});
    server.ServeOthers({.raw = c.answer});
    ASSERT_TRUE(server.Start());
    LogCapture log;
    EXPECT_EQ(DownloadAndSaveVariations(server.origin() + "/seed", path, nullptr), c.saved);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().function, kFunction);
    EXPECT_EQ(lines.back().text.rfind(c.log, 0), 0u) << lines.back().text;
    if (c.saved) {
      const std::map<std::string, std::string> members = ReadSeedFile(path);
      EXPECT_EQ(base::Base64Decode(members.at("variations_seed_base64")), seed);
      EXPECT_EQ(members.at("variations_seed_signature"), "c2ln");
      EXPECT_EQ(members.at("variations_last_modified_time"), "Tue, 01 Dec 2026 10:00:00 GMT");
      EXPECT_EQ(members.at("variations_country"), "kz");
    } else {
      EXPECT_FALSE(base::PathExists(path));
    }
  }

  // Stopped: nothing is saved, whatever the server sent.
  tavrix_test::TestHttpsServer server({.scheme = tavrix_test::TestHttpsServer::Scheme::kHttp});
  server.ServeOthers({.raw = cases[0].answer});
  ASSERT_TRUE(server.Start());
  platform::Event stop(platform::Event::ResetPolicy::kManual, true);
  LogCapture log;
  EXPECT_FALSE(DownloadAndSaveVariations(server.origin() + "/seed", path, &stop));
  EXPECT_FALSE(base::PathExists(path));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().text.rfind("Failed to download variations seed: ", 0), 0u);
}

}  // namespace
}  // namespace installer
