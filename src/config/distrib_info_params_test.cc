// Distribution parameters: parsing, the decisions that read them, loading
// them from the command line or from a tagged executable (with the registry
// value and the JSON file handed to setup), and a silent installer run.
#include "config/distrib_info_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "cmdline/command_line.h"
#include "platform/exit_code.h"
#include "support/logging.h"
#include "support/registry_helpers.h"
#include "tests/support/installer_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/signed_pe_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;
using Params = DistribInfoParams::Params;

// Parameters parsed from `text` without loading anything.
class FixedParams : public DistribInfoParams {
 public:
  // Fills params_ straight from the parser, so the decision methods can be tested without a
  // command line, a tag, the registry or a temporary directory.
  explicit FixedParams(std::string_view text) { params_ = ParseDistribParams(text); }
};

// A brand configured by one document.
struct Brand {
  // The document is applied once, at construction; each test passes a JSON fragment with only the
  // fields its cases need.
  explicit Brand(const std::string& document) { info.ApplyBrandInfo(document); }
  BrandPackageInfo info{u"/tmp/brand/"};
};

TEST(ParseDistribParamsTest, SplitsAtAmpersandAndFirstEquals) {
  struct Case {
    const char* text;
    Params expected;
  };
  // Traces: "a=1&b=2&a=3" keeps the later a (3); "a&&b" yields the empty key from between the two
  // ampersands; " a = %20+1 " keeps its blanks, "%20" and "+" undecoded.
  const Case cases[] = {
      {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
      {"k", {{"k", ""}}},
      {"=v", {{"", "v"}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"a&&b", {{"a", ""}, {"", ""}, {"b", ""}}},
      {"k=", {{"k", ""}}},
      {"a=1&", {{"a", "1"}, {"", ""}}},
      {"a=&b", {{"a", ""}, {"b", ""}}},
      {" a = %20+1 ", {{" a ", " %20+1 "}}},
      {"lang=tr&stat=1&def=2", {{"def", "2"}, {"lang", "tr"}, {"stat", "1"}}},
  };
  // Results are compared as std::map values, so the key order written in the source does not
  // matter (the last case lists "def" first because that is map order).
  for (const Case& c : cases) EXPECT_EQ(ParseDistribParams(c.text), c.expected) << c.text;
}

TEST(DistribInfoParamsTest, FlagsAnswerOnlyForTheirExactValues) {
  struct Case {
    const char* text;
    bool make_default_answers, make_default;
    bool statistics_answers, statistics;
  };
  // "def=0&stat=11" answers nothing because only the exact values "1" and "2" count.
  // "stat=0&statpromo=TRUE" answers with false: "stat" gives no answer, "statpromo" is present,
  // and its value is not exactly "true". In "stat=2&statpromo=true", "stat" answers first, so
  // "statpromo" is never read.
  const Case cases[] = {
      {"def=1&stat=1", true, true, true, true},
      {"def=2&stat=2", true, false, true, false},
      {"def=0&stat=11", false, false, false, false},
      {"def=true&stat=", false, false, false, false},
      {"stat=0&statpromo=TRUE", false, false, true, false},
      {"statpromo=true", false, false, true, true},
      {"stat=2&statpromo=true", false, false, true, false},
      {"statpromo=", false, false, true, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FixedParams params(c.text);
    // Starting from true shows that the method really writes false, including when it gives no
    // answer.
    bool flag = true;
    EXPECT_EQ(params.GetMakeDefault(&flag), c.make_default_answers);
    EXPECT_EQ(flag, c.make_default);
    flag = true;
    EXPECT_EQ(params.GetSendStatistics(&flag), c.statistics_answers);
    EXPECT_EQ(flag, c.statistics);
    // A null flag pointer gives the same answer as a real one.
    EXPECT_EQ(params.GetSendStatistics(), c.statistics_answers);
  }
  EXPECT_TRUE(FixedParams("code=lite_install_failed").IsLiteInstallFailedCode());
  // Both the value and the key of "code" must match exactly, including case.
  EXPECT_FALSE(FixedParams("code=LITE_INSTALL_FAILED").IsLiteInstallFailedCode());
  EXPECT_FALSE(FixedParams("codes=lite_install_failed").IsLiteInstallFailedCode());
  std::string value = "unchanged";
  // A miss leaves *value untouched, and key lookup is case-sensitive, so "Lang" does not match
  // "lang".
  EXPECT_FALSE(FixedParams("Lang=tr").GetValue("lang", &value));
  EXPECT_EQ(value, "unchanged");
}

TEST(DistribInfoParamsTest, FirstScreenIsSkippedOnlyWithBothChoicesGiven) {
  // The skip switch sits in overridden_features.InstallerNewIdentity2024.params.firstScreenOff;
  // the other brand lacks it and so needs "first=1".
  const Brand off(R"({"overridden_features":{"InstallerNewIdentity2024":{"params":{"firstScreenOff":true}}}})");
  const Brand on(R"({"brand_id":"tavrix"})");
  struct Case {
    const BrandPackageInfo* brand;
    const char* text;
    bool expected;
  };
  // "first=1&def=2&statpromo=no" skips the screen, because "def" answers (with false) and a
  // present "statpromo" also answers. An answer is all the check needs, whatever the choice was.
  const Case cases[] = {
      {nullptr, "first=1&def=1&stat=2", true},
      {nullptr, "first=1&stat=1", false},  // "def" absent
      {nullptr, "first=1&def=1", false},   // no statistics choice
      {nullptr, "first=2&def=1&stat=1", false},
      {nullptr, "first=1&def=2&statpromo=no", true},
      {&off.info, "def=2&statpromo=x", true},
      {&off.info, "def=2", false},
      {&on.info, "first=1&def=1&stat=1", true},
      {&on.info, "def=1&stat=1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFirstScreenOff(c.brand, FixedParams(c.text)), c.expected) << c.text;
}

TEST(DistribInfoParamsTest, DarkThemeNeedsTheBrandThenParameterThenDesktop) {
  const Brand dark(R"({"overridden_features":{"InstallerDarkTheme2024":{"enabled":true}}})");
  const Brand light(R"({"overridden_features":{"InstallerDarkTheme2024":{"enabled":false}}})");
  // The desktop preference in force for the following calls comes from TAVRIX_DEV_APPS_THEME, and
  // later ScopedEnv objects override it for the lines after them.
  ScopedEnv desktop("TAVRIX_DEV_APPS_THEME", "dark");
  const FixedParams on("darktheme=1"), off("darktheme=0"), word("darktheme=true"), other("first=1");
  EXPECT_FALSE(IsDarkThemeEnabled(&light.info, &on));
  EXPECT_FALSE(IsDarkThemeEnabled(nullptr, &on));
  EXPECT_TRUE(IsDarkThemeEnabled(&dark.info, &on));
  // With the parameter present it decides alone: "0" and "true" both mean light even on a dark
  // desktop, because only "1" means dark.
  EXPECT_FALSE(IsDarkThemeEnabled(&dark.info, &off));
  EXPECT_FALSE(IsDarkThemeEnabled(&dark.info, &word));
  // Without the parameter the desktop's preference decides.
  EXPECT_TRUE(IsDarkThemeEnabled(&dark.info, &other));
  EXPECT_TRUE(IsDarkThemeEnabled(&dark.info, nullptr));
  ScopedEnv light_desktop("TAVRIX_DEV_APPS_THEME", "light");
  EXPECT_FALSE(IsDarkThemeEnabled(&dark.info, nullptr));
  ScopedEnv unknown_desktop("TAVRIX_DEV_APPS_THEME", "unknown");
  EXPECT_FALSE(IsDarkThemeEnabled(&dark.info, nullptr));
}

TEST(DistribInfoParamsTest, DefaultBrowserUiFromBrandOrParameter) {
  const Brand enabled(R"({"overridden_features":{"DefaultBrowserUiInSetup":{"enabled":true}}})");
  const Brand disabled(R"({"brand_id":"x"})");
  const FixedParams zero("defbruiinsp=0"), one("defbruiinsp=1"), word("defbruiinsp=true");
  EXPECT_TRUE(IsDefaultBrowserUiEnabled(&enabled.info, nullptr));
  // The brand's setting wins even when the parameter says "0"; the parameter can only switch the
  // UI on.
  EXPECT_TRUE(IsDefaultBrowserUiEnabled(&enabled.info, &zero));
  EXPECT_TRUE(IsDefaultBrowserUiEnabled(&disabled.info, &one));
  EXPECT_TRUE(IsDefaultBrowserUiEnabled(nullptr, &one));
  EXPECT_FALSE(IsDefaultBrowserUiEnabled(&disabled.info, &word));
  EXPECT_FALSE(IsDefaultBrowserUiEnabled(nullptr, nullptr));
}

TEST(DistribInfoParamsTest, ZupinTrialState) {
  const Brand no_pin(R"({"brand_id":"x"})");
  const Brand no_pin_with_state(R"({"install":{"zupin_trial_state":"3"}})");
  // An install.pin member, even one set to false, counts as requesting the pin in the cases below.
  // Only the brand with no install.pin at all gets state 1.
  const Brand pin(R"({"install":{"pin":false}})");
  const Brand pin_with_state(R"({"install":{"pin":{},"zupin_trial_state":"3"}})");
  struct Case {
    const char* name;
    const BrandPackageInfo* brand;
    const char16_t* command_line;
    const char* params;
    int expected;
  };
  // The source order is: brand state, then switch, then parameter. "7", "-1", "2x" and " 2" all
  // give 0, because the value must be a whole decimal number from 0 to 3 with no blanks.
  const Case cases[] = {
      {"no pin", &no_pin.info, u"p --zupin-state=2", "zupin=2", 1},
      {"no pin, brand state", &no_pin_with_state.info, u"p", "", 1},
      {"parameter out of range", &pin.info, u"p", "zupin=7", 0},
      {"parameter", &pin.info, u"p", "zupin=2", 2},
      {"switch before parameter", &pin.info, u"p --zupin-state=1", "zupin=2", 1},
      {"brand before switch", &pin_with_state.info, u"p --zupin-state=1", "zupin=2", 3},
      {"nothing", &pin.info, u"p", "", 0},
      {"negative", &pin.info, u"p", "zupin=-1", 0},
      {"not a whole number", &pin.info, u"p", "zupin=2x", 0},
      {"blank", &pin.info, u"p", "zupin= 2", 0},
  };
  for (const Case& c : cases) {
    FixedParams params(c.params);
    const lite_installer::CommandLine command_line = lite_installer::CommandLine::FromString(c.command_line);
    EXPECT_EQ(lite_installer::GetZupinTrialState(&params, *c.brand, command_line), c.expected) << c.name;
  }
  // A brand that sets zupin_trial_state without install.pin still gets 1, and is warned about
  // exactly once. A default-constructed command line counts as no switch.
  LogCapture log;
  EXPECT_EQ(lite_installer::GetZupinTrialState(nullptr, no_pin_with_state.info, {}), 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].severity, corupdater::LOG_WARNING);
  EXPECT_EQ(log.lines()[0].function, "lite_installer::GetZupinTrialState");
  EXPECT_EQ(log.lines()[0].text, "No install.pin for zupin_state=3");
  log.Clear();
  // A pin brand with no state anywhere gives 0 and no log line.
  EXPECT_EQ(lite_installer::GetZupinTrialState(nullptr, pin.info, {}), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST(DistribInfoParamsTest, TestIdsFromTheParametersMergeIntoTheBrandList) {
  const Brand brand(R"({"forced_testids":["2/x", "5"]})");
  // The brand list starts as [2/x, 5]. From the parameter, " 2 " is trimmed to id 2 with an empty
  // value, replacing "x"; the blank piece, "x/y/z" and "/" are dropped; 5 takes "five"; 1 and 3
  // are appended. Only 2 and 5 are logged as duplicates.
  const FixedParams params("testids=1/a, 2 , ,3/b,x/y/z,/,5/five"), repeated("testids=7,7/b");
  LogCapture log;
  TestIds merged = lite_installer::CombineBrandAndDistribTestIds(&brand.info, &params);
  EXPECT_EQ(merged, (TestIds{{"2", ""}, {"5", "five"}, {"1", "a"}, {"3", "b"}}));
  std::vector<std::string> texts = log.texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"Duplicate testid found: 2", "Duplicate testid found: 5"}));
  EXPECT_EQ(log.lines()[0].function, "lite_installer::CombineBrandAndDistribTestIds");

  EXPECT_EQ(lite_installer::CombineBrandAndDistribTestIds(&brand.info, nullptr), (TestIds{{"2", "x"}, {"5", ""}}));
  // Without a brand, "7,7/b" leaves one entry: the later piece's value replaces the earlier one in
  // place.
  EXPECT_EQ(lite_installer::CombineBrandAndDistribTestIds(nullptr, &repeated),
            (TestIds{{"7", "b"}}));
  EXPECT_TRUE(lite_installer::CombineBrandAndDistribTestIds(nullptr, nullptr).empty());
}

TEST(DistribInfoParamsTest, DownloadPageUrl) {
  struct Case {
    const char* brand_id;
    const char* suffix;
  };
  // Matching is exact and case-sensitive: "ua_uk", "TB" and "kz" miss the table and fall back to
  // "ru".
  const Case cases[] = {
      {"by", "by"}, {"int", "com"}, {"tb", "com.tr"}, {"ua", "ua"}, {"ua-uk", "ua"}, {"ua-ru", "ua"},
      {"tavrix", "ru"}, {"ua_uk", "ru"}, {"TB", "ru"}, {"kz", "ru"},
  };
  FixedParams none("");
  for (const Case& c : cases) {
    const Brand brand(std::string(R"({"brand_id":")") + c.brand_id + "\"}");
    // With no parameters the URL has no pass-through part, so "full=1" directly follows the "?".
    const std::string url = BuildDownloadPageUrl(brand.info, none);
    EXPECT_EQ(DownloadPageDomainSuffix(c.brand_id), c.suffix);
    EXPECT_TRUE(base::EndsWith(url, std::string(".") + c.suffix + "/download?full=1&code=lite_install_failed")) << url;
    EXPECT_TRUE(base::StartsWith(url, "https://")) << url;
  }
  const Brand tb(R"({"brand_id":"tb"})");
  // Of these keys, "foo" and "code" are not passed through. The rest appear in key order, with "a
  // b" unencoded and the empty "beta" kept as "beta=", before the fixed
  // "full=1&code=lite_install_failed".
  const std::string url =
      BuildDownloadPageUrl(tb.info, FixedParams("zupartner_id=z&banerid=7&foo=1&lang=tr&code=x&bgid=a b&beta="));
  EXPECT_TRUE(base::EndsWith(
      url, ".com.tr/download?banerid=7&beta=&bgid=a b&lang=tr&zupartner_id=z&full=1&code=lite_install_failed"))
      << url;
}

// ---------------------------------------------------------------------------
// Load, with a private registry store and temporary directory.

class LoadTest : public ::testing::Test {
 protected:
  // TMPDIR gets a trailing separator, and the directory is created so a temporary directory exists
  // for Load to write "distrib_info" into.
  LoadTest() : temp_env_("TMPDIR", (user_.dir() / "tmp").string() + "/") {
    base::CreateDirectories(user_.dir() / "tmp");
  }
  base::FilePath JsonFile() const { return user_.dir() / "tmp" / "distrib_info"; }

  // Parameters whose executable is `executable` instead of the test program.
  class WithExecutable : public DistribInfoParams {
   public:
    explicit WithExecutable(base::FilePath executable) : executable_(std::move(executable)) {}
    // Lets a test choose which file's tag Load reads; an empty path stands for an executable whose
    // path is unknown.
    base::FilePath GetOwnExecutablePath() const override { return executable_; }

   private:
    base::FilePath executable_;
  };

  // Declared before temp_env_ so it is constructed first; temp_env_'s initializer reads
  // user_.dir().
  ScopedUserEnvironment user_;
  ScopedEnv temp_env_;
};

TEST_F(LoadTest, SwitchGivesParamsRegistryValueAndCompactJson) {
  WithExecutable params(tavrix_test::SignedPeFixtures().unsigned_pe32);
  LogCapture log;
  // The switch value is quoted on the command line so the "&" stays inside one argument.
  ASSERT_TRUE(params.Load(lite_installer::CommandLine::FromString(u"p --distr-info-params=\"lang=tr&stat=1&def=2\"")));
  EXPECT_EQ(params.params(), (Params{{"def", "2"}, {"lang", "tr"}, {"stat", "1"}}));
  EXPECT_EQ(params.json_path(), JsonFile().string());
  // The JSON is compact and in key order, while the registry value keeps the raw text in its
  // original order.
  EXPECT_EQ(tavrix_test::ReadFile(JsonFile()), R"({"def":"2","lang":"tr","stat":"1"})");
  EXPECT_EQ(ReadProductValue(u"DistribInfoParams"), u"lang=tr&stat=1&def=2");
  for (const tavrix_test::CapturedLine& line : log.lines()) {
    EXPECT_NE(line.severity, corupdater::LOG_ERROR) << line.text;  // the tag is not read
  }
}

TEST_F(LoadTest, TagOfTheExecutableWhenTheSwitchIsAbsent) {
  ASSERT_TRUE(tavrix_test::SignedPeFixtures().ok) << tavrix_test::SignedPeFixtures().error;
  const base::FilePath both = tavrix_test::NewPath("both.exe");
  const base::FilePath legacy = tavrix_test::NewPath("legacy.exe");
  // legacy.exe holds only a legacy-style tag; both.exe adds a second tag on top of it. The cases
  // show the newer tag is preferred and the legacy one is read when it is the only one.
  ASSERT_EQ(tavrix_test::RunTagTool({"set", "--legacy", tavrix_test::SignedPeFixtures().signed_pe32.string(),
                                     "from=legacy", "--out", legacy.string()})
                .exit_code,
            0);
  ASSERT_EQ(tavrix_test::RunTagTool({"set", legacy.string(), "banerid=5&lang=kk", "--out", both.string()}).exit_code,
            0);

  struct Case {
    const char* name;
    base::FilePath executable;
    const char16_t* command_line;
    Params expected;
  };
  const Case cases[] = {
      {"dummy certificate first", both, u"p", {{"banerid", "5"}, {"lang", "kk"}}},
      {"legacy block next", legacy, u"p", {{"from", "legacy"}}},
      {"switch wins", both, u"p --distr-info-params=x=1", {{"x", "1"}}},
      {"empty switch reads the tag", both, u"p --distr-info-params=", {{"banerid", "5"}, {"lang", "kk"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old file is removed first so the JSON check reads only what this Load wrote.
    base::DeleteFile(JsonFile());
    WithExecutable params(c.executable);
    EXPECT_TRUE(params.Load(lite_installer::CommandLine::FromString(c.command_line)));
    EXPECT_EQ(params.params(), c.expected);
    std::optional<base::Json> json = base::ParseJson(tavrix_test::ReadFile(JsonFile()));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->size(), c.expected.size());
  }
}

TEST_F(LoadTest, NoSwitchAndNoTagLeavesNothingBehind) {
  // An untagged executable and an unknown path both leave Load with nothing: it returns false,
  // writes no file and leaves the registry value reading back empty.
  for (const base::FilePath& executable : {tavrix_test::SignedPeFixtures().unsigned_pe32, base::FilePath()}) {
    WithExecutable params(executable);
    EXPECT_FALSE(params.Load(lite_installer::CommandLine::FromString(u"p")));
    EXPECT_TRUE(params.params().empty());
    EXPECT_EQ(params.json_path(), "");
    EXPECT_FALSE(base::PathExists(JsonFile()));
    EXPECT_EQ(ReadProductValue(u"DistribInfoParams"), u"");
  }
}

// A file that cannot be written is logged; an older one at its name is
// removed, and when it cannot be, its path is not handed to setup.
TEST_F(LoadTest, JsonWriteFailureIsLoggedAndAStaleFileNeverHandedOver) {
  struct Case {
    const char* what;
    bool stale_content;  // something that cannot be removed stays in the way
  };
  for (const Case& c : {Case{"empty directory in the way", false}, Case{"directory with content in the way", true}}) {
    SCOPED_TRACE(c.what);
    base::DeletePathRecursively(JsonFile());
    // A directory at the JSON file's name makes the write fail. When empty, it is removed and the
    // path is still recorded, even though no file exists there afterwards. With content it stays,
    // the path is withheld and Load returns false.
    ASSERT_TRUE(base::CreateDirectories(JsonFile()));
    if (c.stale_content) ASSERT_TRUE(base::WriteFileAtomically(JsonFile() / "occupied", "x"));
    WithExecutable params{base::FilePath()};
    LogCapture log;
    EXPECT_EQ(params.Load(lite_installer::CommandLine::FromString(u"p --distr-info-params=a=1")), !c.stale_content);
    EXPECT_EQ(params.json_path(), c.stale_content ? "" : JsonFile().string());
    EXPECT_EQ(base::PathExists(JsonFile()), c.stale_content);
    // The parameters themselves load whatever happens to the JSON file.
    EXPECT_EQ(params.params(), (Params{{"a", "1"}}));
    bool logged = false;
    for (const tavrix_test::CapturedLine& line : log.lines()) {
      if (line.function == "(anonymous namespace)::CreateJsonFromDistribParams") {
        EXPECT_EQ(line.severity, corupdater::LOG_ERROR);
        // rfind with position 0 only matches at the start, so this checks that the text begins
        // with the prefix.
        EXPECT_EQ(line.text.rfind("Write json to file error - ", 0), 0u) << line.text;
        logged = true;
      }
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(LoadTest, WithoutATemporaryDirectoryNoFileIsWrittenAnywhere) {
  // A private temporary directory too long for the query (260 bytes or
  // more with its separator) counts as none.
  tavrix_test::ScopedTempDir cwd;
  // Two components of 200 and 60 bytes push the path, with its trailing separator, past the
  // 260-byte limit.
  const base::FilePath too_long = user_.dir() / std::string(200, 'd') / std::string(60, 'e');
  ASSERT_TRUE(base::CreateDirectories(too_long));
  ScopedEnv long_temp("TMPDIR", too_long.string() + "/");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory is switched to an empty folder so that a write with a relative path
  // would show up there.
  std::filesystem::current_path(cwd.path());
  WithExecutable params{base::FilePath()};
  EXPECT_FALSE(params.Load(lite_installer::CommandLine::FromString(u"p --distr-info-params=a=1")));
  std::filesystem::current_path(previous);
  EXPECT_EQ(params.params(), (Params{{"a", "1"}}));
  EXPECT_EQ(params.json_path(), "");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_TRUE(std::filesystem::is_empty(too_long));
  // The registry value is still written without a temporary directory.
  EXPECT_EQ(ReadProductValue(u"DistribInfoParams"), u"a=1");
}

TEST_F(LoadTest, BytesOutsideAsciiKeepTheirValueInTheRegistryAndTheJson) {
  WithExecutable params{base::FilePath()};
  ASSERT_TRUE(params.Load(lite_installer::CommandLine::FromString(u"p --distr-info-params=k=\u00e9&q=\u00ff")));
  // The characters arrive as UTF-16 on the command line and keep the same code points in both the
  // registry value and the JSON file.
  EXPECT_EQ(ReadProductValue(u"DistribInfoParams"), u"k=\u00e9&q=\u00ff");
  EXPECT_EQ(tavrix_test::ReadFile(JsonFile()), "{\"k\":\"\u00e9\",\"q\":\"\u00ff\"}");
}

TEST(DistribParamsToJsonTest, EveryParameterKeepsItsOwnMember) {
  // Raw bytes that are not UTF-8, the UTF-8 text they would be mistaken
  // for, quotes and control characters.
  const Params params = {{"a\xff", "1"}, {"a\xfe", "2"}, {"\xc3\xbf", "\x01\"\\"}, {"", ""}};
  const std::string dump = base::WriteJson(DistribParamsToJson(params));
  std::optional<base::Json> parsed = base::ParseJson(dump);
  ASSERT_TRUE(parsed) << dump;
  EXPECT_EQ(parsed->size(), params.size()) << dump;
  EXPECT_EQ((*parsed)["a\u00ff"], "1");
  EXPECT_EQ((*parsed)["a\u00fe"], "2");
  // "\xc3\xbf" becomes the two code points U+00C3 U+00BF, not one; the control character, quote
  // and backslash survive escaping and parsing.
  EXPECT_EQ((*parsed)["\u00c3\u00bf"], "\x01\"\\");
}

// ---------------------------------------------------------------------------
// The whole run: a silent installer with the parameters on its command line.

TEST(DistribInfoParamsEndToEndTest, SilentRunHandsTheParametersOnAndUsesTheLanguage) {
  ScopedUserEnvironment user;
  // The installer uses the same folders as this process.
  std::map<std::string, std::string> env = tavrix_test::IsolatedInstallerEnvironment(user.dir(), "distrib-params-e2e");
  // The download fails at once (the parameters are handed on before it
  // starts).
  env["TAVRIX_DEV_ORIGIN_DOWNLOAD"] = tavrix_test::kUnreachableOrigin;
  tavrix_test::RunResult run = tavrix_test::RunProgram(
      {tavrix_test::BuiltProgram("tavrix-lite-installer").string(), "--silent",
       "--distr-info-params=lang=tr&stat=1&def=2"},
      env);
  EXPECT_NE(run.exit_code, platform::ExitStatusByte(600)) << run.output;

  EXPECT_EQ(tavrix_test::ReadFile(user.dir() / "tmp" / "distrib_info"), R"({"def":"2","lang":"tr","stat":"1"})");
  EXPECT_EQ(ReadProductValue(u"DistribInfoParams"), u"lang=tr&stat=1&def=2");
  const std::string log = tavrix_test::ReadFile(user.dir() / "tmp" / "lite_installer.log");
  // This log line shows that the installer took its default language from the "lang" parameter.
  EXPECT_NE(log.find("INFO: Default language: tr ((anonymous namespace)::LogBrandInfo:"), std::string::npos) << log;
}

}  // namespace
