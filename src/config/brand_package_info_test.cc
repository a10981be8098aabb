// The brand configuration object: merging documents, defaults, the summary
// lines, URL helpers, test ids and the language tables.
#include "config/brand_package_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/guid.h"
#include "build_config.h"
#include "support/logging.h"
#include "support/user_id.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"

namespace {

using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;

// The captured log records the logging function's name, so lines written while a document is
// merged carry this name and the tests compare against it.
constexpr char kApply[] = "BrandPackageInfo::ApplyBrandInfo";
// The summary is logged from a free function in an anonymous namespace rather than from the member
// LogBrandInfo, so its captured name differs from kApply's pattern.
constexpr char kSummary[] = "(anonymous namespace)::LogBrandInfo";

// A brand object fed with documents, in order.
struct Merged {
  // Documents are applied in vector order, so the first element plays the partner package's role
  // (its plain settings win) and the last plays the brand package's (its feature switches win).
  explicit Merged(const std::vector<std::string>& documents) {
    for (const std::string& document : documents) info.ApplyBrandInfo(document);
  }
  // These tests call only ApplyBrandInfo, ApplyDefaults, Clear and the URL helpers, never GetInfo,
  // so the directory is only a constructor argument here.
  BrandPackageInfo info{u"/tmp/brand/"};
};

// Everything LogBrandInfo shows, as one text: a fingerprint of the fields.
std::string Summary(const BrandPackageInfo& info) {
  // Only lines logged while the capture lives are collected. Comparing two Summary strings
  // compares every field the 17 summary lines show, which is how the tests prove that a rejected
  // document or Clear changed nothing visible.
  LogCapture log;
  info.LogBrandInfo();
  std::string text;
  for (const std::string& line : log.texts()) text += line + "\n";
  return text;
}

// The locale variables, so that the user's UI language is known.
struct ScopedLocale {
  // LC_ALL and LC_MESSAGES are given no value for the scope, so LANG alone decides the locale that
  // UiLanguageCode reads.
  explicit ScopedLocale(const char* lang)
      : all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang_env("LANG", lang) {}
  ScopedEnv all;
  ScopedEnv messages;
  ScopedEnv lang_env;
};

// Trace: the partner document sets setup_url and send_statistics=false first, so the brand's
// values for them are dropped; setup_url64 and make_browser_default were absent from the partner,
// so the brand fills them. The dark theme switch goes true then false, while firstScreenOff
// survives because the brand's params do not name it.
TEST(BrandPackageInfoTest, FirstDocumentWinsForSettingsLastForFeatureSwitches) {
  const Merged merged({
      R"({"partner_id": "p1", "brand_id": "",
          "install": {"setup_url": "https://partner/setup.arc", "send_statistics": false},
          "overridden_features": {"InstallerDarkTheme2024": {"enabled": true},
                                  "InstallerNewIdentity2024": {"params": {"firstScreenOff": true}}}})",
      R"({"partner_id": "p2", "brand_id": "brand",
          "install": {"setup_url": "https://brand/setup.arc", "setup_url64": "https://brand/x64.arc",
                      "send_statistics": true, "make_browser_default": false},
          "overridden_features": {"InstallerDarkTheme2024": {"enabled": false},
                                  "InstallerNewIdentity2024": {"params": {"dialogsRedesign": true}}}})",
  });
  const BrandPackageInfo& info = merged.info;
  EXPECT_EQ(info.setup_url(), "https://partner/setup.arc");
  EXPECT_EQ(info.setup_url64(), "https://brand/x64.arc");  // the partner left it empty
  EXPECT_EQ(info.partner_id(), "p1");
  EXPECT_EQ(info.brand_id(), "brand");  // an empty string in a document leaves the field empty
  // A tri-state follows the plain-setting rule: once the first document stores kFalse, the brand's
  // true is ignored.
  EXPECT_EQ(info.send_statistics(), TriState::kFalse);
  EXPECT_FALSE(info.SendStatisticsByDefault());
  EXPECT_EQ(info.make_browser_default(), TriState::kFalse);
  EXPECT_FALSE(info.dark_theme_enabled());  // the brand, applied last, switched it off
  EXPECT_TRUE(info.first_screen_off());     // the brand did not mention it
  EXPECT_TRUE(info.dialogs_redesign());
}

// Only keys beginning with "install." fall back to the top level. So top-level setup_url,
// conf_policy_url and zupin_trial_state are found, while top-level "pin", "abt" and "interface"
// are not, because those settings are read under paths without that fallback.
TEST(BrandPackageInfoTest, KeysAreDottedPathsWithAFallbackOnlyForInstall) {
  const Merged merged({R"({
      "setup_url": "top-level setup",
      "conf_policy_url": "top-level policy",
      "pin": true,
      "abt": "no fallback for urls.",
      "interface": "de",
      "zupin_trial_state": "control",
      "install": {"slide_url": "nested slide"},
      "slide_url": "top-level slide loses to the nested one"
  })"});
  const BrandPackageInfo& info = merged.info;
  EXPECT_EQ(info.setup_url(), "top-level setup");
  EXPECT_EQ(info.conf_policy_url(), "top-level policy");
  EXPECT_EQ(info.slide_url(), "nested slide");
  EXPECT_EQ(info.zupin_trial_state(), "control");
  EXPECT_FALSE(info.pin_requested());  // "install.pin" is looked up without the fallback
  EXPECT_EQ(info.abt_url(), "");
  EXPECT_EQ(info.default_language(), "");

  // In `both` the full path install.a.b exists, and so does a.b; in `top` "install" is a number,
  // so only the rest of the key can match.
  const base::Json both = base::Json::parse(R"({"install": {"a": {"b": 1}}, "a": {"b": 2}, "c": 3})");
  const base::Json top = base::Json::parse(R"({"a": {"b": 2}, "b": 4, "install": 5})");
  struct Case {
    const base::Json& dict;
    const char* key;
    int expected;  // 0: nothing found
  };
  // "install.a.c" in `both` fails twice (install.a has no c, top-level a has no c) and never
  // combines parts of the two paths; "installc" has no dot, so no fallback applies; "install.a" in
  // `top` falls back to an object.
  const Case cases[] = {
      {both, "install.a.b", 1},                            // the full path first
      {top, "install.a.b", 2},                             // then the rest of the key
      {top, "install.b", 4},    {both, "install.a.c", 0},  // no mixing of the two
      {both, "installc", 0},    {top, "urls.b", 0},        // no other prefix falls back
      {top, "a.b.c", 0},        {top, "install.a", 0},     // found, but an object
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const base::Json* value = FindConfigValue(c.dict, c.key);
    // For an expected miss, either null or a non-number is accepted, since some of these keys land
    // on an object rather than on nothing.
    if (c.expected == 0) {
      EXPECT_TRUE(value == nullptr || !value->is_number());
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.expected);
    }
  }
}

// A value of the wrong type leaves its field empty or unset, so a later document can still fill
// it, as the second document does for brand_id, send_statistics and forced_testids.
TEST(BrandPackageInfoTest, ValuesOfAnotherTypeCountAsAbsent) {
  const Merged merged({
      R"({"brand_id": 7, "brand_name": ["x"], "license_url": null, "partner_id": {"id": "p"},
          "languages": {"interface": 1049},
          "install": {"setup_url": true, "send_statistics": "false", "make_browser_default": 0,
                      "alternate_installer_title": null, "zupin_trial_state": 1.5},
          "urls": "not an object",
          "overridden_features": {"InstallerDarkTheme2024": {"enabled": "yes"},
                                  "DefaultBrowserUiInSetup": {"enabled": 1}},
          "forced_testids": "123"})",
      R"({"brand_id": "second", "install": {"send_statistics": false},
          "forced_testids": ["456"]})",
  });
  const BrandPackageInfo& info = merged.info;
  EXPECT_EQ(info.brand_id(), "second");
  EXPECT_EQ(info.brand_name(), "");
  EXPECT_EQ(info.license_url(), "");
  EXPECT_EQ(info.partner_id(), "");
  EXPECT_EQ(info.default_language(), "");
  // The language id is computed while a document is applied; a numeric "interface" names no
  // language, so the initial 1033 remains.
  EXPECT_EQ(info.language_id(), 1033);
  EXPECT_EQ(info.setup_url(), "");
  EXPECT_EQ(info.zupin_trial_state(), "");
  EXPECT_EQ(info.variations_url(), "");
  EXPECT_EQ(info.send_statistics(), TriState::kFalse);  // the second document's boolean counts
  // 0 is a number, not a boolean, so it does not set the tri-state.
  EXPECT_EQ(info.make_browser_default(), TriState::kNotSet);
  EXPECT_EQ(info.alternate_installer_title(), TriState::kNotSet);
  EXPECT_FALSE(info.dark_theme_enabled());
  EXPECT_FALSE(info.default_browser_ui_enabled());
  EXPECT_EQ(JoinTestIds(info.forced_test_ids(), ","), "456");
}

// Each case is applied alone and again followed by a document saying true: a stored kTrue or
// kFalse survives the later document, while kNotSet is filled to kTrue by it.
TEST(BrandPackageInfoTest, TriStatesAndTheirReadings) {
  struct Case {
    const char* document;
    TriState stored;
    bool by_default;
  };
  const Case cases[] = {
      {R"({})", TriState::kNotSet, true},
      {R"({"install": {"send_statistics": true}})", TriState::kTrue, true},
      {R"({"install": {"send_statistics": false}})", TriState::kFalse, false},
      {R"({"send_statistics": false})", TriState::kFalse, false},  // the "install." fallback
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Merged merged({c.document, R"({"install": {"send_statistics": true}})"});
    // Expected after the second document: kNotSet becomes kTrue, any value the first document
    // stored stays.
    EXPECT_EQ(merged.info.send_statistics(), c.stored == TriState::kNotSet ? TriState::kTrue : c.stored);
    const Merged alone({c.document});
    EXPECT_EQ(alone.info.send_statistics(), c.stored);
    // SendStatisticsByDefault reads kNotSet as true, so only an explicit false turns it off.
    EXPECT_EQ(alone.info.SendStatisticsByDefault(), c.by_default);
  }
  const Merged title({R"({"install": {"alternate_installer_title": false, "make_browser_default": true}})"});
  EXPECT_FALSE(title.info.ShowAlternateTitle());
  EXPECT_TRUE(title.info.MakeDefaultByDefault());
  // alternate_installer_title reached through the "install." fallback; the readings differ on an
  // empty document: ShowAlternateTitle is false, MakeDefaultByDefault true.
  EXPECT_TRUE(Merged({R"({"alternate_installer_title": true})"}).info.ShowAlternateTitle());
  EXPECT_FALSE(Merged({"{}"}).info.ShowAlternateTitle());
  EXPECT_TRUE(Merged({"{}"}).info.MakeDefaultByDefault());
}

// Any non-null value under install.pin, false and {} included, sets the flag; null or no key
// counts as absent, and a later document can never clear it.
TEST(BrandPackageInfoTest, PinIsSetByPresenceAndNeverCleared) {
  struct Case {
    std::vector<std::string> documents;
    bool pinned;
  };
  const Case cases[] = {
      {{R"({"install": {"pin": false}})"}, true},
      {{R"({"install": {"pin": {}}})"}, true},
      {{R"({"install": {"pin": null}})"}, false},
      {{R"({"install": {}})"}, false},
      {{R"({"install": {"pin": 0}})", R"({"install": {"pin": null}})", "{}"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documents[0]);
    LogCapture log;
    const Merged merged(c.documents);
    EXPECT_EQ(merged.info.pin_requested(), c.pinned);
    const std::vector<std::string> texts = log.texts();
    // "Found install.pin" is logged once, by the document that sets the flag; in the last case the
    // later null and empty documents log nothing.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Found install.pin"), c.pinned ? 1 : 0);
  }
}

// The first document logs all three features: dialogsRedesign "yes" is not a boolean and reads 0,
// and the empty DefaultBrowserUiInSetup object logs under a different label with no spaces around
// "=". In the second document the null feature logs nothing, while the number 5 logs the unchanged
// current value.
TEST(BrandPackageInfoTest, FeatureSwitchesAreLoggedWhenTheFeatureIsPresent) {
  LogCapture log;
  const Merged merged({R"({"overridden_features": {
      "InstallerNewIdentity2024": {"params": {"firstScreenOff": true, "dialogsRedesign": "yes"}},
      "InstallerDarkTheme2024": {"enabled": true},
      "DefaultBrowserUiInSetup": {}
  }})",
                       R"({"overridden_features": {"InstallerNewIdentity2024": null,
                                                    "InstallerDarkTheme2024": 5}})"});
  std::vector<std::string> lines;
  for (const tavrix_test::CapturedLine& line : log.lines()) {
    // Every captured line here comes from ApplyBrandInfo at info severity.
    EXPECT_EQ(line.function, kApply);
    EXPECT_EQ(line.severity, corupdater::LOG_INFO);
    lines.push_back(line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "InstallerNewIdentity2024: firstScreenOff = 1, dialogsRedesign = 0",
                       "InstallerDarkTheme2024: enabled = 1",
                       "ShowDefaultBrowserUiFromInstaller: enabled=0",
                       // The second document: a present non-object feature still logs.
                       "InstallerDarkTheme2024: enabled = 1",
                   }));
  // Neither null nor a non-object feature in the second document resets what the first set.
  EXPECT_TRUE(merged.info.first_screen_off());
  EXPECT_TRUE(merged.info.dark_theme_enabled());
}

// The empty first list leaves the field empty, so the second document's list fills it; the third
// is then ignored. From the second list: "a/b/c" has three pieces, 7 is not a string, and "" and
// "/" leave no piece, so only three entries are kept, "//x//" giving {"x", ""}.
TEST(BrandPackageInfoTest, ForcedTestIdsComeFromTheFirstDocumentWithAList) {
  const Merged merged({R"({"forced_testids": []})",
                       R"({"forced_testids": ["123", " 456 / 1 ", "a/b/c", 7, "", "/", "//x//"]})",
                       R"({"forced_testids": ["999"]})"});
  EXPECT_EQ(merged.info.forced_test_ids(), (TestIds{{"123", ""}, {"456", "1"}, {"x", ""}}));
}

// The code is kept as written, but its id is found case-sensitively, so "PT-BR" keeps its spelling
// with id 1033; an empty "interface" counts as unnamed, letting the second document's "tr" (1055)
// fill it.
TEST(BrandPackageInfoTest, LanguageComesFromTheFirstDocumentThatNamesOne) {
  struct Case {
    std::vector<std::string> documents;
    const char* language;
    uint16_t id;
  };
  const Case cases[] = {
      {{R"({"languages": {"interface": "pt-BR"}})"}, "pt-BR", 1046},
      {{R"({"languages": {"interface": "PT-BR"}})"}, "PT-BR", 1033},
      {{R"({"languages": {"interface": "uk"}})", R"({"languages": {"interface": "tr"}})"}, "uk", 1058},
      {{R"({"languages": {"interface": ""}})", R"({"languages": {"interface": "tr"}})"}, "tr", 1055},
      {{"{}"}, "", 1033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documents[0]);
    const Merged merged(c.documents);
    EXPECT_EQ(merged.info.default_language(), c.language);
    EXPECT_EQ(merged.info.language_id(), c.id);
  }
}

// Texts that fail to parse log "Failed to load json"; valid JSON that is not an object logs
// "Incorrect format of json". The std::string of length 18 keeps a trailing NUL byte after the
// object.
TEST(BrandPackageInfoTest, ADocumentThatIsNotAnObjectContributesNothing) {
  struct Case {
    std::string text;
    const char* line_start;
  };
  const Case cases[] = {
      {"", "Failed to load json : "},
      {"{", "Failed to load json : "},
      {R"({"brand_id": "x",})", "Failed to load json : "},  // trailing comma
      {R"({"brand_id": "x"} {"brand_id": "y"})", "Failed to load json : "},
      {std::string("{\"brand_id\": \"x\"}\0", 18), "Failed to load json : "},
      {"//signature line only\n", "Failed to load json : "},
      {std::string(100000, '['), "Failed to load json : "},  // nesting too deep to walk
      {"[{\"brand_id\": \"x\"}]", "Incorrect format of json"},
      {"\"brand_id\"", "Incorrect format of json"},
      {"null", "Incorrect format of json"},
      {"//c2ln\n42", "Incorrect format of json"},
  };
  const std::string base = R"({"brand_id": "kept", "install": {"pin": 1}, "forced_testids": ["1"]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // A fresh object per case, so every rejection is compared against the same merged base.
    Merged merged({base});
    const std::string before = Summary(merged.info);
    LogCapture log;
    merged.info.ApplyBrandInfo(c.text);
    const std::vector<tavrix_test::CapturedLine> lines = log.lines();
    // The failure produces exactly one error line and nothing else.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, corupdater::LOG_ERROR);
    EXPECT_EQ(lines[0].function, kApply);
    EXPECT_TRUE(lines[0].text.starts_with(c.line_start)) << lines[0].text;
    EXPECT_EQ(Summary(merged.info), before);
    EXPECT_TRUE(merged.info.pin_requested());
  }
}

TEST(BrandPackageInfoTest, APackageDocumentWithItsSignatureLineIsRead) {
  // A first line beginning with "//" is skipped; only the object after the newline is parsed.
  const Merged merged({"//" + std::string(172, 'A') + "==\n{\"brand_id\": \"signed\"}\n"});
  EXPECT_EQ(merged.info.brand_id(), "signed");
}

// With the locale uk_UA the defaults give language "uk", id 1058; brand_name copies brand_id, and
// setup_url is built as the download origin + "/browser/" + brand_id + "/browser-setup.arc", so
// "abc" yields ".../browser/abc/browser-setup.arc". partner_id has no default.
TEST(BrandPackageInfoTest, DefaultsFillOnlyWhatIsEmptyAndTheSummaryShowsThem) {
  ScopedLocale locale("uk_UA.UTF-8");
  Merged merged({R"({"brand_id": "abc", "install": {"setup_url_version": "https://v/{version}.arc",
                     "slide_url_if_tagged": "https://slides/tagged/", "alternate_installer_title": true,
                     "make_browser_default": false}, "forced_testids": ["1/a", "2"]})"});
  // Capture starts after merging, so only ApplyDefaults' output is checked, and every such line is
  // a summary line.
  LogCapture log;
  merged.info.ApplyDefaults();
  const BrandPackageInfo& info = merged.info;
  EXPECT_EQ(info.brand_name(), "abc");
  EXPECT_EQ(info.partner_id(), "");
  EXPECT_EQ(info.setup_url(), TAVRIX_ORIGIN_DOWNLOAD "/browser/abc/browser-setup.arc");
  EXPECT_EQ(info.scenarios_url(), TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/velka/scenarios/");
  EXPECT_EQ(info.license_url(), TAVRIX_ORIGIN_LEGAL "/browser_agreement/");
  EXPECT_EQ(info.conf_policy_url(), TAVRIX_ORIGIN_LEGAL "/confidential/");
  EXPECT_EQ(info.default_language(), "uk");
  EXPECT_EQ(info.language_id(), 1058);
  EXPECT_EQ(info.variations_url(), TAVRIX_ORIGIN_API "/content/get/experiments/browser.proto");
  EXPECT_EQ(info.abt_url(), TAVRIX_ORIGIN_API_REGIONAL "/ab/get");
  EXPECT_EQ(info.webntp_url(), TAVRIX_ORIGIN_NTP);

  std::vector<std::string> lines;
  for (const tavrix_test::CapturedLine& line : log.lines()) {
    EXPECT_EQ(line.function, kSummary);
    EXPECT_EQ(line.severity, corupdater::LOG_INFO);
    lines.push_back(line.text);
  }
  // "Show international title: 1" comes from the stored true; statistics read 1 because kNotSet
  // counts as true; make_browser_default false reads 0; test ids are joined with ", ".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Brand id: abc",
                       "Brand name: abc",
                       "Setup url: " TAVRIX_ORIGIN_DOWNLOAD "/browser/abc/browser-setup.arc",
                       "Versioned setup url: https://v/{version}.arc",
                       "Setup url64: ",
                       "Versioned setup url64: ",
                       "Setup url32: ",
                       "Setup url for Win7: ",
                       "Default language: uk",
                       "Velka install scenarios url: " TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/velka/scenarios/",
                       "Install slide url by default: ",
                       "Install slide url if tagged installer: https://slides/tagged/",
                       "Show international title: 1",
                       "Send browser's statistics: 1",
                       "Make browser default after import: 0",
                       "Preloaded wallpapers url: ",
                       "Test ids: 1/a, 2",
                   }));
}

// The set language replaces the document's "tr" before defaults: "pt-BR" gives 1046, the unknown
// "xx" is kept with id 1033, and "" leaves the field empty so the locale's "de" (1031) fills it.
TEST(BrandPackageInfoTest, TheDistributionLanguageOverridesBeforeDefaults) {
  ScopedLocale locale("de_DE.UTF-8");
  struct Case {
    const char* set;
    const char* language;
    uint16_t id;
  };
  const Case cases[] = {{"pt-BR", "pt-BR", 1046}, {"xx", "xx", 1033}, {"", "de", 1031}};
  for (const Case& c : cases) {
    Merged merged({R"({"languages": {"interface": "tr"}})"});
    merged.info.set_default_language(c.set);
    merged.info.ApplyDefaults();
    EXPECT_EQ(merged.info.default_language(), c.language);
    EXPECT_EQ(merged.info.language_id(), c.id);
  }
}

// Clear logs one line, then the summary matches a fresh object built with another directory,
// proving base_dir is not part of the summary and every shown field was reset; language_id, pin
// and the dark theme switch are reset too.
TEST(BrandPackageInfoTest, ClearResetsTheDocumentFields) {
  Merged merged({R"({"brand_id": "b", "install": {"pin": 1, "send_statistics": false},
                     "overridden_features": {"InstallerDarkTheme2024": {"enabled": true}},
                     "forced_testids": ["1"], "languages": {"interface": "ru"}})"});
  LogCapture log;
  merged.info.Clear();
  ASSERT_EQ(log.lines().size(), 1u);
  // The captured name includes "virtual" for this member.
  EXPECT_EQ(log.lines()[0].function, "virtual BrandPackageInfo::Clear");
  EXPECT_EQ(log.lines()[0].text, "Reset brand info.");
  EXPECT_EQ(Summary(merged.info), Summary(BrandPackageInfo(u"/other/")));
  EXPECT_EQ(merged.info.language_id(), 1033);
  EXPECT_FALSE(merged.info.pin_requested());
  EXPECT_FALSE(merged.info.dark_theme_enabled());
  EXPECT_EQ(merged.info.base_dir(), u"/tmp/brand/");
}

// Each test runs while the fixture's ScopedUserEnvironment is alive, so the user id these tests
// read and write belongs to that scoped environment.
class BrandUrlTest : public testing::Test {
 protected:
  ScopedUserEnvironment user_;
};

// Parameters go in the order brand, partner, uid, version; "?" starts the query unless the URL
// already holds one, then "&" does. Values are inserted without escaping, so "b 2" and "p&1"
// appear as given.
TEST_F(BrandUrlTest, IdentificationQueryLeavesEmptyValuesOut) {
  const std::string uid = corupdater::GetUserId();
  // 36 characters: the GUID text form without braces.
  ASSERT_EQ(uid.size(), 36u);
  const std::string version = TAVRIX_PRODUCT_VERSION;

  Merged plain({R"({"brand_id": "b1", "urls": {"variations": "https://api/seed", "abt": "https://ab/get?x=1"}})"});
  EXPECT_EQ(plain.info.GetVariationsUrl(), "https://api/seed?brand=b1&uid=" + uid + "&version=" + version);
  EXPECT_EQ(plain.info.GetAbtUrl(), "https://ab/get?x=1&brand=b1&uid=" + uid + "&version=" + version);

  Merged partner({R"({"brand_id": "b 2", "partner_id": "p&1", "urls": {"variations": "https://api/seed"}})"});
  EXPECT_EQ(partner.info.GetVariationsUrl(),
            "https://api/seed?brand=b 2&partner=p&1&uid=" + uid + "&version=" + version);  // as given

  Merged empty({"{}"});
  // With no URL and no brand or partner, the result starts directly with "?uid=".
  EXPECT_EQ(empty.info.GetVariationsUrl(), "?uid=" + uid + "&version=" + version);
}

TEST_F(BrandUrlTest, AUserIdThatIsNotAGuidStaysOutOfTheQuery) {
  const base::FilePath id_file = corupdater::GetUserIdFilePath(/*create=*/true);
  ASSERT_FALSE(id_file.empty());
  ASSERT_TRUE(corupdater::RememberUidIsCreated());  // keep the damaged file as it is
  // A braced GUID with extra text, text with "&" and an empty file are none of them a bare GUID,
  // so uid is left out while brand and version stay.
  for (const char* content : {"{12345678-1234-1234-1234-1234567890AB}&evil=1", "x&partner=forged", ""}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(base::WriteFileAtomically(id_file, content));
    Merged merged({R"({"brand_id": "b", "urls": {"abt": "https://ab/get"}})"});
    EXPECT_EQ(merged.info.GetAbtUrl(), "https://ab/get?brand=b&version=" TAVRIX_PRODUCT_VERSION);
  }
  // A braced GUID alone is accepted and appears in the query without its braces.
  ASSERT_TRUE(base::WriteFileAtomically(id_file, "{12345678-1234-1234-1234-1234567890AB}"));
  Merged merged({R"({"urls": {"abt": "https://ab/get"}})"});
  EXPECT_EQ(merged.info.GetAbtUrl(),
            "https://ab/get?uid=12345678-1234-1234-1234-1234567890AB&version=" TAVRIX_PRODUCT_VERSION);
}

TEST(BrandPackageInfoTest, SlideAndLicenseUrls) {
  Merged defaults({R"({"languages": {"interface": "tr"}, "license_url": "https://legal/eula?v=2"})"});
  // With no slide_url the base is the download origin + "/browser/installer/" + subdir +
  // default_language + "/", so "dark/" and "tr" give ".../installer/dark/tr/".
  EXPECT_EQ(defaults.info.GetSlideBaseUrl("dark/"), TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/dark/tr/");
  EXPECT_EQ(defaults.info.GetSlideBaseUrl(""), TAVRIX_ORIGIN_DOWNLOAD "/browser/installer/tr/");
  // The suffix is appended as-is, whatever license_url already holds.
  EXPECT_EQ(defaults.info.GetLicenseUrlWithLanguage(), u"https://legal/eula?v=2?lang=tr");

  Merged slides({R"({"install": {"slide_url": "https://slides/own/"}})"});
  // A document's slide_url is returned unchanged and the subdir is ignored.
  EXPECT_EQ(slides.info.GetSlideBaseUrl("new-identity/"), "https://slides/own/");
  // Empty license_url and language still give the bare suffix.
  EXPECT_EQ(slides.info.GetLicenseUrlWithLanguage(), u"?lang=");
}

TEST(TestIdTest, AddAndJoin) {
  struct Case {
    const char* text;
    std::vector<TestId> added;
  };
  const Case cases[] = {
      {"123", {{"123", ""}}},
      {"123/4", {{"123", "4"}}},
      {" 123 \t/ 4 ", {{"123", "4"}}},
      {"/123//", {{"123", ""}}},
      {"a/b/c", {}},
      {"", {}},
      {" / ", {}},
      {"\u00a0x\u00a0/\u2003y", {{"x", "y"}}},  // Unicode white space is trimmed too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The list starts with a sentinel entry, so each case shows what was appended, and that
    // rejected text appends nothing.
    TestIds list = {{"0", "z"}};
    AddTestId(c.text, &list);
    std::vector<TestId> expected = {{"0", "z"}};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(list, expected);
  }
  // Entries with an empty value print without "/", and the separator is used verbatim.
  const TestIds ids = {{"1", ""}, {"2", "b"}, {"3", ""}};
  EXPECT_EQ(JoinTestIds(ids, ";"), "1;2/b;3");
  EXPECT_EQ(JoinTestIds(ids, "%3B"), "1%3B2/b%3B3");
  EXPECT_EQ(JoinTestIds({}, ", "), "");
  EXPECT_EQ(TestId({"7", "x"}).ToString(), "7/x");
}

TEST(LanguageTableTest, CodesAndIdsMapBothWays) {
  // The 16 table entries, checked in both directions.
  const std::pair<uint16_t, const char*> table[] = {
      {1028, "zh-TW"}, {1029, "cs"},    {1031, "de"},    {1033, "en"}, {1036, "fr"}, {1040, "it"},
      {1041, "ja"},    {1046, "pt-BR"}, {1049, "ru"},    {1055, "tr"}, {1058, "uk"}, {1087, "kk"},
      {1091, "uz"},    {2052, "zh-CN"}, {2070, "pt-PT"}, {3082, "es"},
  };
  for (const auto& [id, code] : table) {
    EXPECT_EQ(LanguageCodeToLangId(code), id) << code;
    EXPECT_EQ(LangIdToLanguageCode(id), code) << id;
  }
  // Lookups are exact: case ("EN"), a bare base language ("zh", "pt"), a region suffix ("de-DE")
  // and a trailing space all miss and give 1033.
  for (const char* unknown : {"", "EN", "zh", "pt", "de-DE", "uk "}) EXPECT_EQ(LanguageCodeToLangId(unknown), 1033);
  for (uint16_t unknown : {0, 2057, 1024, 65535}) EXPECT_EQ(LangIdToLanguageCode(unknown), "en");

  // The C locale and languages outside the table (nl) give "en", and so does fr_CA although "fr"
  // alone is in the table; zh_TW and pt_PT keep their regional codes.
  const std::pair<const char*, const char*> locales[] = {
      {"zh_TW.UTF-8", "zh-TW"}, {"pt_PT.UTF-8", "pt-PT"}, {"en_GB.UTF-8", "en"},
      {"fr_CA.UTF-8", "en"},    {"kk_KZ.UTF-8", "kk"},    {"C", "en"},
      {"nl_NL.UTF-8", "en"},
  };
  for (const auto& [locale, code] : locales) {
    ScopedLocale scoped(locale);
    EXPECT_EQ(UiLanguageCode(), code) << locale;
  }
}

}  // namespace
