#include "stats/install_stat_sender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "build_config.h"
#include "platform/posix/named_event_posix.h"
#include "support/registry_helpers.h"
#include "support/registry_test_util.h"
#include "support/user_id.h"

namespace installer {
namespace {

using registry_test::LogCapture;
using registry_test::ScopedEnv;
using registry_test::ScopedUserEnvironment;

constexpr char kOrigin[] = "https://stats.test";
constexpr char kPrefix[] = "https://stats.test/installstats/send/dtype=stred/pid=457/cid=";

std::u16string U16(std::string_view text) { return base::UTF8ToUTF16(text); }
std::string U8(std::u16string_view text) { return base::UTF16ToUTF8(text); }

// The "-key=value" pairs of a statistics URL, in order.
std::vector<std::string> VarsOf(const std::string& url) {
  const size_t start = url.find("/vars=");
  const size_t end = url.rfind("/*");
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  return base::SplitString(url.substr(start + 6, end - start - 6), ',');
}

// The escaped value of `key` in a statistics URL; "<absent>" without it.
std::string VarOf(const std::string& url, const std::string& key) {
  for (const std::string& pair : VarsOf(url)) {
    if (pair.rfind("-" + key + "=", 0) == 0) return pair.substr(key.size() + 2);
  }
  return "<absent>";
}

// The user id with the delimiters replaced, as the URL carries it.
std::string SentUserId() {
  std::string id = corupdater::GetUserId();
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  return id;
}

// A named event object as a running browser would leave it: created in the
// user's store of named objects under `name`, removed on destruction.
class ScopedNamedEventObject {
 public:
  ScopedNamedEventObject(const std::string& name, mode_t mode) : object_(platform::posix::NamedEventObjectName(name)) {
    const int fd = open(object_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return;
    fchmod(fd, mode);
    created_ = ftruncate(fd, 4096) == 0;
    close(fd);
  }
  ~ScopedNamedEventObject() { unlink(object_.c_str()); }
  bool created() const { return created_; }

 private:
  std::string object_;
  bool created_ = false;
};

std::u16string UniqueCommandLine() {
  static std::mt19937_64 random{std::random_device{}()};
  return u"\"C:\\Users\\Test User\\AppData\\Local\\Tavrix\\Browser " + U16(std::to_string(getpid())) + u"-" +
         U16(std::to_string(random())) + u"\\Application\\browser.exe\"";
}

class InstallStatSenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<InstallStatSender> MakeSender(std::u16string_view serialized = u"", int installer_type = 0) {
    return std::make_unique<InstallStatSender>(installer_type, StatParams(), serialized, 0);
  }

  ScopedUserEnvironment user_;
  ScopedEnv origin_{"TAVRIX_DEV_ORIGIN_STATS", kOrigin};
};

TEST(InstallStatSenderTablesTest, CountersAndParameterIndices) {
  struct Counter {
    int stat_type;
    int cid;
    std::string path;
  } counters[] = {{0, 72992, "extended_stat"},          {1, 72696, "zubrowser_reinstall_dialog"},
                  {2, 72696, "zubrowser_pf_migration"}, {3, 72924, "vadiv_window"},
                  {4, 72992, "extended_stat"},          {-1, 72992, "extended_stat"}};
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.stat_type);
    EXPECT_EQ(StatCounterFor(c.stat_type).cid, c.cid);
    EXPECT_EQ(StatCounterFor(c.stat_type).path, c.path);
  }
  const std::pair<int, const char*> settable[] = {
      {0, "brand_id"},         {1, "partner_id"}, {2, "banner_id"},    {3, "tavrix_uid"}, {4, "distr_tavrix_uid"},
      {5, "new_ver"},          {6, nullptr},      {7, "install_type"}, {8, nullptr},      {9, nullptr},
      {10, "browser_present"}, {11, "testids"},   {12, nullptr},       {-1, nullptr}};
  for (const auto& [index, key] : settable) {
    SCOPED_TRACE(index);
    EXPECT_STREQ(SettableStatParamKey(index), key);
  }
  EXPECT_STREQ(ReadableStatParamKey(6), "old_ver");
  EXPECT_STREQ(ReadableStatParamKey(10), "browser_present");
  for (int index : {0, 5, 7, 11, -1}) EXPECT_EQ(ReadableStatParamKey(index), nullptr);
}

TEST(InstallStatSenderTablesTest, LaunchEventName) {
  struct Case {
    std::u16string command_line;
    std::u16string name;
  } cases[] = {
      {u"", u""},
      {u"ab", u""},
      {u"\"\"", u""},
      {u"abc", u"Global\\abc"},
      {u"\"a\"", u"Global\\a"},
      {u"\"\"\"", u"Global\\\""},
      {u"\"C:\\Program Files\\Tavrix\\BROWSER.EXE\"", u"Global\\c:!program files!tavrix!browser.exe"},
      {u"\"C:\\A\\b.exe\" --flag", u"Global\\c:!a!b.exe\" --flag"},
      {u"C:\\A\\B.EXE\"", u"Global\\c:!a!b.exe"},
      {u"\u00c4\\\u00c9", u"Global\\\u00c4!\u00c9"},  // only ASCII letters are lowered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.command_line));
    EXPECT_EQ(LaunchEventNameFromCommandLine(c.command_line), c.name);
  }
}

// The URL of the download-started event, exactly: origin, fixed path,
// counter, and every merged pair in key order.
TEST_F(InstallStatSenderTest, QueryUrlShape) {
  auto sender = MakeSender();
  LogCapture log;
  const std::string url = U8(sender->GetQueryUrl({{"action", u"download"}, {"stage", u"started"}}));
  EXPECT_EQ(url, std::string(kPrefix) +
                     "72992/path=extended_stat/vars=-action=download,-brand_id=unknown,-installer_type=lite,"
                     "-launched=false,-lite_ver=" TAVRIX_PRODUCT_VERSION ",-old_style=0,-old_ver=,-stage=started,-ui=" +
                     SentUserId() + "/*");

  // The INFO lines: a header, then one key=value line per pair in key order.
  std::vector<std::string> expected = {"InstallStatSender::Send:",
                                       "action=download",
                                       "brand_id=unknown",
                                       "installer_type=lite",
                                       "launched=false",
                                       "lite_ver=" TAVRIX_PRODUCT_VERSION,
                                       "old_style=0",
                                       "old_ver=",
                                       "stage=started",
                                       "ui=" + corupdater::GetUserId()};
  std::vector<std::string> logged;
  for (const registry_test::CapturedLine& line : log.lines()) {
    if (line.function == "virtual installer::InstallStatSender::GetQueryUrl") {
      EXPECT_EQ(line.severity, corupdater::LOG_INFO);
      logged.push_back(line.text);
    }
  }
  EXPECT_EQ(logged, expected);
}

// Base values win over event values with the same key; "old_style" is
// always "0"; "brand_id" falls back to "unknown" only when neither has it.
TEST_F(InstallStatSenderTest, BaseValuesWinTheMerge) {
  auto sender = MakeSender();
  std::string url = U8(sender->GetQueryUrl(
      {{"ui", u"forged"}, {"installer_type", u"full"}, {"old_style", u"1"}, {"brand_id", u"from_event"}}));
  EXPECT_EQ(VarOf(url, "ui"), SentUserId());
  EXPECT_EQ(VarOf(url, "installer_type"), "lite");
  EXPECT_EQ(VarOf(url, "old_style"), "0");
  EXPECT_EQ(VarOf(url, "brand_id"), "from_event");

  EXPECT_TRUE(sender->SetParam(kStatParamBrandId, "base_brand"));
  url = U8(sender->GetQueryUrl({{"brand_id", u"from_event"}}));
  EXPECT_EQ(VarOf(url, "brand_id"), "base_brand");
  EXPECT_EQ(VarOf(url, "partner_id"), "<absent>");  // missing base values are simply absent
}

// Keys and values are sent as single escaped path segments: the delimiters
// ",", "-", "=" become "_" first, then everything unsafe is percent-escaped,
// so no value can add a pair, a path segment, a query or a fragment.
TEST_F(InstallStatSenderTest, HostileValuesAreEscaped) {
  auto sender = MakeSender();
  struct Case {
    const char* name;
    std::u16string value;
    std::string sent;
  } cases[] = {
      {"delimiters", u"a-b=c,d", "a_b_c_d"},
      {"blank", u"a b", "a%20b"},
      {"slash", u"a/b", "a%2Fb"},
      {"query", u"a?b=1", "a%3Fb_1"},
      {"fragment", u"a#b", "a%23b"},
      {"ampersand and quote", u"a&b\"c", "a%26b%22c"},
      {"backslash and brackets", u"\\[]{}|^`<>", "%5C%5B%5D%7B%7D%7C%5E%60%3C%3E"},
      {"percent stays", u"%41%", "%41%"},
      {"unreserved stay", u"Az09._~!$'()*+;:@", "Az09._~!$'()*+;:@"},
      {"Latin-1", u"caf\u00e9", "caf%C3%A9"},
      {"CJK", u"\u65e5\u672c", "%E6%97%A5%E6%9C%AC"},
      {"outside the BMP", u"\U0001F600", "%F0%9F%98%80"},
      {"unpaired surrogate", std::u16string(1, u'\xD800'), "%EF%BF%BD"},
      {"control characters", std::u16string(u"\x01\t\n\r\x1f\x7f", 6), "%01%09%0A%0D%1F%7F"},
      {"NUL", std::u16string(u"a\0b", 3), "a%00b"},
      {"URL of a redirect", u"https://evil.example/x?y=1#z", "https:%2F%2Fevil.example%2Fx%3Fy_1%23z"},
      {"escapes to 2,083 characters", std::u16string(2083, u'x'), std::string(2083, 'x')},
      {"escapes to 2,084 characters", std::u16string(2084, u'x'), ""},
      {"escapes beyond the buffer", std::u16string(700, u' '), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = U8(sender->GetQueryUrl({{"value", c.value}}));
    EXPECT_EQ(VarOf(url, "value"), c.sent);
    EXPECT_EQ(url.rfind(kPrefix, 0), 0u);
    EXPECT_EQ(url.find_first_of(" #?\r\n"), std::string::npos);
    EXPECT_EQ(url.substr(url.size() - 2), "/*");
  }

  // Keys go through the same treatment; a key that escapes to nothing is
  // sent as an empty key.
  const std::string url = U8(sender->GetQueryUrl({{"my-key=a,b c/d", u"v"}, {std::string(3000, 'k'), u"w"}}));
  EXPECT_EQ(VarOf(url, "my_key_a_b%20c%2Fd"), "v");
  EXPECT_EQ(VarOf(url, ""), "w");
}

// What the constructor takes from the saved text, and what it always
// determines itself.
TEST_F(InstallStatSenderTest, ConstructionMergesSavedTextAndOwnValues) {
  auto sender = MakeSender(
      u"brand_id\nsaved_brand\nui\nsaved_ui\nlaunched\ntrue\nold_ver\n1.2.3.4\ninstaller_type\nx\n"
      u"lite_ver\n0.0.0.1\ndangling_key");
  const StatParams params = sender->params();
  EXPECT_EQ(params.at("brand_id"), u"saved_brand");
  EXPECT_EQ(params.at("old_ver"), u"1.2.3.4");  // present: not read again
  EXPECT_EQ(params.at("ui"), U16(corupdater::GetUserId()));
  EXPECT_FALSE(corupdater::GetUserId().empty());
  EXPECT_EQ(params.at("launched"), u"false");
  EXPECT_EQ(params.at("lite_ver"), u"" TAVRIX_PRODUCT_VERSION);
  EXPECT_EQ(params.at("installer_type"), u"lite");
  EXPECT_FALSE(params.contains("dangling_key"));

  InstallStatSender with_initial(0, {{"initial", u"1"}, {"brand_id", u"initial_brand"}}, u"brand_id\nsaved\n", 0);
  EXPECT_EQ(with_initial.params().at("initial"), u"1");
  EXPECT_EQ(with_initial.params().at("brand_id"), u"saved");
}

TEST_F(InstallStatSenderTest, OldVersionComesFromTpvThenPv) {
  EXPECT_EQ(MakeSender()->GetParam(kStatParamOldVer), u"");
  EXPECT_TRUE(MakeSender()->params().contains("old_ver"));  // present, empty
  ASSERT_TRUE(StoreProductValue(u"pv", u"1.0.0.1"));
  EXPECT_EQ(MakeSender()->GetParam(kStatParamOldVer), u"1.0.0.1");
  ASSERT_TRUE(StoreProductValue(u"tpv", u"2.0.0.2"));
  EXPECT_EQ(MakeSender()->GetParam(kStatParamOldVer), u"2.0.0.2");
  ASSERT_TRUE(StoreProductValue(u"tpv", u""));
  EXPECT_EQ(MakeSender()->GetParam(kStatParamOldVer), u"1.0.0.1");
}

// "launched" tells whether the event named after the browser's launch
// command line exists, and only one the user alone can open counts.
TEST_F(InstallStatSenderTest, LaunchedFollowsTheBrowsersNamedEvent) {
  const std::u16string command_line = UniqueCommandLine();
  const std::string event_name = U8(LaunchEventNameFromCommandLine(command_line));
  EXPECT_EQ(MakeSender()->params().at("launched"), u"false");  // no value at all
  ASSERT_TRUE(StoreProductValue(u"InstallerSuccessLaunchCmdLine", command_line));
  EXPECT_EQ(MakeSender()->params().at("launched"), u"false");  // no event
  {
    ScopedNamedEventObject event(event_name, 0600);
    ASSERT_TRUE(event.created());
    EXPECT_EQ(MakeSender()->params().at("launched"), u"true");
    ASSERT_TRUE(StoreProductValue(u"InstallerSuccessLaunchCmdLine", u"ab"));
    EXPECT_EQ(MakeSender()->params().at("launched"), u"false");  // too short
    ASSERT_TRUE(StoreProductValue(u"InstallerSuccessLaunchCmdLine", command_line));
  }
  EXPECT_EQ(MakeSender()->params().at("launched"), u"false");  // the event is gone
  {
    ScopedNamedEventObject shared(event_name, 0644);  // open to others: never used
    ASSERT_TRUE(shared.created());
    EXPECT_EQ(MakeSender()->params().at("launched"), u"false");
  }
}

TEST_F(InstallStatSenderTest, SetAndGetParamByIndex) {
  auto sender = MakeSender();
  for (int index : {0, 1, 2, 3, 4, 5, 7, 10, 11}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(sender->SetParam(index, "value " + std::to_string(index)));
    EXPECT_EQ(sender->params().at(SettableStatParamKey(index)), U16("value " + std::to_string(index)));
  }
  for (int index : {6, 8, 9, 12, -1}) EXPECT_FALSE(sender->SetParam(index, "x"));
  EXPECT_EQ(sender->params().count("old_ver"), 1u);
  EXPECT_EQ(sender->GetParam(kStatParamOldVer), u"");

  EXPECT_TRUE(sender->SetParam(kStatParamBrowserPresent, "caf\xC3\xA9"));  // UTF-8 in, UTF-16 stored
  EXPECT_EQ(sender->GetParam(kStatParamBrowserPresent), u"caf\u00e9");
  EXPECT_EQ(sender->GetParam(kStatParamBrandId), u"");  // not readable by index
  EXPECT_EQ(sender->GetParam(99), u"");
}

// The saved text round-trips through a new sender, and the lite installer's
// sender removes it from the registry when it ends (other types keep it).
TEST_F(InstallStatSenderTest, SavedParametersLiveUntilTheLiteSenderEnds) {
  {
    auto sender = MakeSender();
    sender->SetParam(kStatParamBrandId, "b-1");
    sender->SetParam(kStatParamTestIds, "1,0,5%3B2,0,7");
    ASSERT_TRUE(StoreProductValue(kInstallStatValueName, sender->SerializeParams()));
    auto reader = MakeSender(ReadProductValue(kInstallStatValueName), /*installer_type=*/2);
    EXPECT_EQ(reader->params(), sender->params());
    reader.reset();
    EXPECT_EQ(ReadProductValue(kInstallStatValueName), sender->SerializeParams());
  }
  EXPECT_EQ(ReadProductValue(kInstallStatValueName), u"");
}

// A parameter write on one thread and events built on another never
// interleave inside the map.
TEST_F(InstallStatSenderTest, ParameterWritesAndEventsMayRace) {
  auto sender = MakeSender();
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i)
      sender->SetParam(i % 2 ? kStatParamNewVer : kStatParamBrowserPresent, std::to_string(i));
  });
  for (int i = 0; i < 500; ++i) {
    const std::string url = U8(sender->GetQueryUrl({{"action", u"tick"}}));
    ASSERT_EQ(url.rfind(kPrefix, 0), 0u);
  }
  writer.join();
  EXPECT_EQ(sender->params().at("new_ver"), u"499");
}

}  // namespace
}  // namespace installer
