// Brand and partner packages: the choice of the brand package, the package
// files, the order of application and the registry hand-over. Packages are
// real cabinets (tavrix-package, gcab) served through a test resource table;
// the last tests run the built installer with the packages built into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "config/brand_package_info.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "support/registry_helpers.h"
#include "tests/support/installer_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using platform::ResourceEntry;
using tavrix_test::BuildPackage;
using tavrix_test::GcabCabinet;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;

// These must equal, character for character, the function names under which the code under test
// logs, because RunGetInfo turns each captured line into "function: text" and the tests compare
// whole lines.
constexpr char kGetInfo[] = "BrandPackageInfo::GetInfo";
constexpr char kFromResources[] = "BrandPackageInfo::GetInfoFromResources";
constexpr char kAutodetect[] = "(anonymous namespace)::AutodetectBrandName";

// Packages made once for the whole suite.
struct Packages {
  // The three fields are built once, so a named package's size or bytes can be compared against
  // what GetInfo writes and logs.
  std::string partner;
  std::string default_brand;
  std::map<std::string, std::string> named;  // resource name -> package
};

// The partner and the default brand set the same setup_url and dark-theme switch to different
// values, so the first test can tell which package's setting survives. Each named package carries
// its own upper-case name as brand_name: after loading "BRAND_UA_UK", brand_name() reads "UA_UK",
// which is how the tests see which package was chosen.
Packages MakePackages() {
  Packages packages;
  Packages* p = &packages;
  p->partner = BuildPackage("partner", R"({"partner_id": "p-77",
        "install": {"setup_url": "https://partner.example/setup.arc"},
        "overridden_features": {"InstallerDarkTheme2024": {"enabled": true}}})");
  p->default_brand = BuildPackage("brand", R"({"brand_id": "tavrix", "brand_name": "default",
        "install": {"setup_url": "https://brand.example/setup.arc"},
        "overridden_features": {"InstallerDarkTheme2024": {"enabled": false}}})");
  // "AUTO" is included so that a switch spelled "Auto", which is not the lower-case "auto"
  // keyword, still finds a package of its own by upper-casing.
  for (const char* name : {"TAVRIX", "UA_UK", "UA_RU", "TB", "AUTO"}) {
    p->named[std::string("BRAND_") + name] =
        BuildPackage("brand", std::string(R"({"brand_id": "id_)") + name + R"(", "brand_name": ")" + name + R"("})");
  }
  return packages;
}

// A function-local static is built on first use and lives for the whole process. That matters
// because every Row keeps a pointer into these strings rather than its own bytes.
const Packages& SuitePackages() {
  static const Packages packages = MakePackages();
  return packages;
}

// The type "BIN" and the ids 319 and 320 must match the default brand and partner ids that
// brand_packages.cc looks up. The row stores only a pointer and a size, so `bytes` has to stay
// alive while the table is in use.
ResourceEntry Row(uint16_t id, const std::string& bytes) {
  return {0, "BIN", id, nullptr, 0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}
// A named row has id 0 and is found by its name, such as "BRAND_TB".
ResourceEntry Row(const char* name, const std::string& bytes) {
  return {0, "BIN", 0, name, 0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

class BrandPackagesTest : public testing::Test {
 protected:
  // LC_ALL and LC_MESSAGES are unset so that LANG alone decides the locale. de_DE gives region DE
  // and language de, which no autodetect row matches. The same LANG is where the "de" stored as
  // "lang" in RegistryHandOver comes from.
  BrandPackagesTest()
      : lc_all_("LC_ALL", std::nullopt), lc_messages_("LC_MESSAGES", std::nullopt), lang_("LANG", "de_DE.UTF-8") {
    // The directory is created up front so that the package files can be written. Its path is what
    // the tests expect in the "path" and "Extract" log lines.
    base_dir_ = user_.dir() / "tmp";
    base::CreateDirectories(base_dir_);
  }

  // A resource table with the partner, the default brand and the named
  // brand packages (rows may be left out or replaced).
  void UseTable(bool partner, bool default_brand, bool named) {
    const Packages& p = SuitePackages();
    std::vector<ResourceEntry> rows;
    if (partner) rows.push_back(Row(320, p.partner));
    if (default_brand) rows.push_back(Row(319, p.default_brand));
    if (named) {
      for (const auto& [name, bytes] : p.named) rows.push_back(Row(name.c_str(), bytes));
    }
    UseRows(rows);
  }
  void UseRows(const std::vector<ResourceEntry>& rows) {
    // The old table is destroyed before the new one is made, so two test tables never exist at
    // once.
    table_.reset();
    table_ = std::make_unique<platform::ScopedResourceTableForTesting>(rows);
  }

  // GetInfo into a fresh object; the log lines it wrote, "function: text".
  std::vector<std::string> RunGetInfo(const std::u16string& brand_name) {
    // The trailing "/" is needed because GetInfo appends "BrandFile" and "PartnerFile" to
    // base_dir_ with no separator. A fresh object per call keeps one run's flags and paths out of
    // the next run's checks.
    info_ = std::make_unique<BrandPackageInfo>(base::PathToUTF16(base_dir_) + u"/");
    LogCapture log;
    info_->GetInfo(brand_name);
    std::vector<std::string> lines;
    for (const tavrix_test::CapturedLine& line : log.lines()) lines.push_back(line.function + ": " + line.text);
    return lines;
  }

  // Matches whole lines only. A line that merely contains the text does not count.
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Returns "<missing>" when nothing can be read, so that a file's absence can be compared like
  // any content.
  std::string FileIn(const char* name) {
    std::string bytes;
    return base::ReadFileToString(base_dir_ / name, &bytes) ? bytes : "<missing>";
  }

  ScopedUserEnvironment user_;
  ScopedEnv lc_all_;
  ScopedEnv lc_messages_;
  ScopedEnv lang_;
  base::FilePath base_dir_;
  std::unique_ptr<platform::ScopedResourceTableForTesting> table_;
  std::unique_ptr<BrandPackageInfo> info_;
};

// An empty brand name skips the named lookup, so the default package 319 is used. The partner
// package is written and applied first, then the brand package.
TEST_F(BrandPackagesTest, GetInfoWritesAndAppliesPartnerThenBrand) {
  UseTable(true, true, true);
  const std::vector<std::string> lines = RunGetInfo(u"");
  const std::string dir = base_dir_.string() + "/";
  const Packages& p = SuitePackages();

  // The opening lines, in order (the registry clean-up lies in between).
  std::vector<std::string> ours;
  // Lines logged from the installer:: namespace come from the registry clean-up that GetInfo runs
  // between its two Clear calls. They are dropped here so the fixed order can be checked.
  for (const std::string& line : lines) {
    if (!line.starts_with("installer::")) ours.push_back(line);
  }
  // Checks that there are enough lines before ours[0] to ours[4] are indexed.
  ASSERT_GE(ours.size(), 7u);
  // Two resets: GetInfo calls Clear both before and after RemoveFromRegistry.
  EXPECT_EQ(ours[0], "virtual BrandPackageInfo::Clear: Reset brand info.");
  EXPECT_EQ(ours[1], "virtual BrandPackageInfo::Clear: Reset brand info.");
  EXPECT_EQ(ours[2], std::string(kGetInfo) + ": Brand package path: " + dir + "BrandFile");
  EXPECT_EQ(ours[3], std::string(kGetInfo) + ": Partner package path: " + dir + "PartnerFile");
  EXPECT_EQ(ours[4], std::string(kFromResources) + ": Extract Partner package: " + dir + "PartnerFile [" +
                         std::to_string(p.partner.size()) + "B]");
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Fetching default package"));
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Extract Brand package: " + dir + "BrandFile [" +
                                  std::to_string(p.default_brand.size()) + "B]"));
  EXPECT_FALSE(Contains(lines, std::string(kFromResources) + ": Partner package is empty."));
  // Each applied document is followed by its summary.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("LogBrandInfo: Brand id: ") != std::string::npos; }),
            2);

  EXPECT_EQ(FileIn("PartnerFile"), p.partner);
  EXPECT_EQ(FileIn("BrandFile"), p.default_brand);
  EXPECT_TRUE(info_->partner_package_extracted());
  EXPECT_TRUE(info_->brand_package_extracted());
  EXPECT_EQ(info_->partner_id(), "p-77");
  EXPECT_EQ(info_->brand_name(), "default");
  // The test expects the partner's setup_url to survive the brand package applied after it, while
  // the brand's dark-theme switch does replace the partner's.
  EXPECT_EQ(info_->setup_url(), "https://partner.example/setup.arc");  // the partner's setting wins
  EXPECT_FALSE(info_->dark_theme_enabled());                           // the brand's switch wins
  EXPECT_EQ(info_->brand_package_path(), base::UTF8ToUTF16(dir) + u"BrandFile");
  EXPECT_EQ(info_->partner_package_path(), base::UTF8ToUTF16(dir) + u"PartnerFile");
}

// The partner row is left out, so every case also checks the "Partner package is empty." branch:
// no PartnerFile is written and the flag stays false.
TEST_F(BrandPackagesTest, TheBrandNameChoosesThePackage) {
  UseTable(false, true, true);
  struct Case {
    std::u16string switch_value;
    const char* fetch_line;
    const char* brand_name;
  };
  // The switch is upper-cased in ASCII only. "Ua_Uk" becomes BRAND_UA_UK. "té" keeps its é, so
  // BRAND_Té is not found, and neither is BRAND_UNKNOWN, and both fall back to 319. An empty
  // switch logs no "defined" line at all. The expected fetch lines reproduce the logged text
  // exactly as GetInfoFromResources builds it.
  const Case cases[] = {
      {u"ua_ru", "Fetching definedua_ru package", "UA_RU"},
      {u"Ua_Uk", "Fetching definedUa_Uk package", "UA_UK"},
      {u"Auto", "Fetching definedAuto package", "AUTO"},  // only lower-case "auto" detects
      {u"unknown", "Fetching definedunknown package", "default"},
      {u"t\u00e9", "Fetching definedt\xc3\xa9 package", "default"},
      {u"", nullptr, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.switch_value));
    const std::vector<std::string> lines = RunGetInfo(c.switch_value);
    if (c.fetch_line) {
      EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": " + c.fetch_line));
    }
    // The default package is fetched exactly when the named lookup found nothing.
    EXPECT_EQ(Contains(lines, std::string(kFromResources) + ": Fetching default package"),
              std::string(c.brand_name) == "default");
    EXPECT_EQ(info_->brand_name(), c.brand_name);
    EXPECT_EQ(Contains(lines, std::string(kFromResources) + ": Partner package is empty."), true);
    EXPECT_FALSE(info_->partner_package_extracted());
    EXPECT_EQ(FileIn("PartnerFile"), "<missing>");
  }
}

// The first row of the table that matches wins. Example: de_UA gives region UA and language de.
// The rows ("RU","uk"), ("RU","") and ("UA","ru") fail, and ("UA","") matches, giving ua_uk. The
// detected name is then upper-cased into "BRAND_UA_UK".
TEST_F(BrandPackagesTest, AutodetectionFollowsRegionAndLanguage) {
  UseTable(false, true, true);
  struct Case {
    const char* lang;
    const char* region;
    const char* language;
    const char* detected;  // nullptr: no row matched
    const char* package;
  };
  // For "ru" and "C" the region is empty. A row with a non-empty region cell never matches an
  // empty region, so only the language-only rows can apply, and "C" (en) matches none of them.
  const Case cases[] = {
      {"uk_RU.UTF-8", "RU", "uk", "ua_uk", "UA_UK"},
      {"en_RU.UTF-8", "RU", "en", "tavrix", "TAVRIX"},
      {"ru_UA.UTF-8", "UA", "ru", "ua_ru", "UA_RU"},
      {"uk_UA.UTF-8", "UA", "uk", "ua_uk", "UA_UK"},
      {"de_UA.UTF-8", "UA", "de", "ua_uk", "UA_UK"},
      {"en_TR.UTF-8", "TR", "en", "tb", "TB"},
      {"ru_DE.UTF-8", "DE", "ru", "tavrix", "TAVRIX"},
      {"uk_CA.UTF-8", "CA", "uk", "ua_uk", "UA_UK"},
      {"tr_DE.UTF-8", "DE", "tr", "tb", "TB"},
      {"de_DE.UTF-8", "DE", "de", nullptr, "TAVRIX"},
      {"ru", "", "ru", "tavrix", "TAVRIX"},  // no region: only the language rows
      {"C", "", "en", nullptr, "TAVRIX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // This overrides the fixture's LANG for one case only and is restored at the end of each
    // iteration.
    ScopedEnv lang("LANG", c.lang);
    const std::vector<std::string> lines = RunGetInfo(u"auto");
    const std::string a = std::string(kAutodetect) + ": ";
    EXPECT_TRUE(Contains(lines, a + "User region: " + c.region));
    EXPECT_TRUE(Contains(lines, a + "User locale: " + c.language));
    if (c.detected) {
      EXPECT_TRUE(Contains(lines, a + "Detected brand-name: " + c.detected));
    } else {
      EXPECT_TRUE(Contains(lines, a + "Didn't found brand-name. Use default: tavrix"));
    }
    EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Fetching autodetected " + c.package + " package"));
    EXPECT_EQ(info_->brand_name(), c.package);
  }
}

// Autodetection still names UA_UK, but with no named rows LoadPackage returns nothing, so the code
// falls back to resource 319.
TEST_F(BrandPackagesTest, AMissingNamedPackageFallsBackToTheDefault) {
  UseTable(false, true, false);
  ScopedEnv lang("LANG", "uk_UA.UTF-8");
  const std::vector<std::string> lines = RunGetInfo(u"auto");
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Fetching autodetected UA_UK package"));
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Fetching default package"));
  EXPECT_EQ(info_->brand_name(), "default");
}

// "tb" finds no BRAND_TB row. The 319 row exists but is empty, so both lookups yield nothing: no
// file is written, nothing is applied, and the extracted flag stays false.
TEST_F(BrandPackagesTest, WithoutAnyBrandPackageOnlyTheDefaultsApply) {
  const std::string empty;
  UseRows({Row(319, empty)});  // present but empty
  const std::vector<std::string> lines = RunGetInfo(u"tb");
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Fetching default package"));
  EXPECT_TRUE(Contains(lines, std::string(kFromResources) + ": Brand package is empty."));
  EXPECT_FALSE(info_->brand_package_extracted());
  EXPECT_EQ(FileIn("BrandFile"), "<missing>");
  // ApplyDefaults alone then fills in the id and name the test expects.
  info_->ApplyDefaults();
  EXPECT_EQ(info_->brand_id(), "tavrix");
  EXPECT_EQ(info_->brand_name(), "tavrix");
}

// The file is written before the document is looked for, so a package is handed over even when its
// document is missing. ApplyPackage extracts only the document it was asked for, so the brand
// cabinet's "partner_config" is never read.
TEST_F(BrandPackagesTest, APackageWithoutItsDocumentIsStillHandedOver) {
  // gcab-made cabinets: the partner's lacks "partner_config"; the brand's
  // holds its document among other files; a third is no cabinet at all.
  const std::string partner = GcabCabinet({{"brand_config", R"({"partner_id": "wrong document"})"}});
  const std::string brand = GcabCabinet({{"readme", "x"},
                                         {"brand_config", "//c2ln\n{\"brand_id\": \"from_gcab\"}\n"},
                                         {"partner_config", R"({"partner_id": "ignored"})"}});
  const std::string broken = "MSCF but not a cabinet";
  UseRows({Row(320, partner), Row(319, brand), Row("BRAND_BROKEN", broken)});

  RunGetInfo(u"");
  EXPECT_TRUE(info_->partner_package_extracted());
  EXPECT_EQ(FileIn("PartnerFile"), partner);
  EXPECT_EQ(info_->partner_id(), "");
  EXPECT_EQ(info_->brand_id(), "from_gcab");

  // "broken" becomes BRAND_BROKEN. It is written out byte for byte, but no brand_config is found
  // in it, so brand_id stays empty.
  const std::vector<std::string> lines = RunGetInfo(u"broken");
  EXPECT_TRUE(info_->brand_package_extracted());
  EXPECT_EQ(FileIn("BrandFile"), broken);
  EXPECT_EQ(info_->brand_id(), "");
  // Nothing is logged for a package that cannot be read.
  EXPECT_EQ(lines.back(), std::string(kFromResources) + ": Extract Brand package: " + base_dir_.string() +
                              "/BrandFile [" + std::to_string(broken.size()) + "B]");
}

TEST_F(BrandPackagesTest, EachRunReplacesThePackageFiles) {
  UseTable(true, true, true);
  // The earlier file must be fully replaced by the BRAND_TB package, not kept or appended to.
  ASSERT_TRUE(base::WriteFileAtomically(base_dir_ / "BrandFile", "from an earlier run"));
  RunGetInfo(u"tb");
  EXPECT_EQ(FileIn("BrandFile"), SuitePackages().named.at("BRAND_TB"));

}

// A package file that cannot be written is never handed over with what an
// earlier run (or anyone) left at its name: that is removed, and when it
// cannot be, the path is not handed over at all. The documents still apply.
TEST_F(BrandPackagesTest, APackageFileThatCannotBeWrittenIsNotHandedOverStale) {
  // A directory named PartnerFile makes the write fail. An empty directory can be deleted, so
  // WritePackageFile returns true and the path is kept, although no file is left there. A
  // directory with content cannot be deleted, so the flag is false and the path is cleared. In
  // both cases the partner document is still applied from memory.
  UseTable(true, true, true);
  struct Case {
    const char* what;
    bool stale_content;  // something that cannot be removed stays in the way
  };
  for (const Case& c : {Case{"empty directory in the way", false}, Case{"directory with content in the way", true}}) {
    SCOPED_TRACE(c.what);
    // This removes what the previous case left, so each case starts from its own directory.
    base::DeletePathRecursively(base_dir_ / "PartnerFile");
    ASSERT_TRUE(base::CreateDirectories(base_dir_ / "PartnerFile"));
    if (c.stale_content) ASSERT_TRUE(base::WriteFileAtomically(base_dir_ / "PartnerFile" / "stale", "x"));
    const std::vector<std::string> lines = RunGetInfo(u"tb");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with(std::string(kFromResources) + ": Failed to write package file: ");
    }));
    EXPECT_EQ(info_->partner_id(), "p-77");
    EXPECT_EQ(info_->partner_package_extracted(), !c.stale_content);
    EXPECT_EQ(info_->partner_package_path().empty(), c.stale_content);
    EXPECT_EQ(base::PathExists(base_dir_ / "PartnerFile"), c.stale_content);
    ASSERT_TRUE(info_->SaveToRegistry());
    // When the path has been cleared, SaveToRegistry stores no PartnerFile value, and GetInfo has
    // already removed any old one, so the value reads as empty.
    EXPECT_EQ(ReadProductValue(u"PartnerFile"), info_->partner_package_path());
    EXPECT_TRUE(info_->brand_package_extracted());  // the other package is unaffected
  }
}

// Without a temporary directory nothing is written anywhere (least of all
// into the current directory) and no path is handed over; the packages
// still configure the run from memory.
TEST_F(BrandPackagesTest, WithoutATemporaryDirectoryThePackagesApplyFromMemoryOnly) {
  // With an empty base directory both paths stay empty and WritePackageFile returns false before
  // touching the disk. The current directory is switched to an empty temporary one so that any
  // stray write would show up there. It is restored before the checks.
  UseTable(true, true, true);
  tavrix_test::ScopedTempDir cwd;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  info_ = std::make_unique<BrandPackageInfo>(u"");
  LogCapture log;
  info_->GetInfo(u"tb");
  std::filesystem::current_path(previous);

  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_EQ(info_->partner_id(), "p-77");
  EXPECT_EQ(info_->brand_id(), "id_TB");
  EXPECT_FALSE(info_->partner_package_extracted());
  EXPECT_FALSE(info_->brand_package_extracted());
  EXPECT_EQ(info_->brand_package_path(), u"");
  EXPECT_EQ(info_->partner_package_path(), u"");
  ASSERT_TRUE(info_->SaveToRegistry());
  // "TB" is the brand_name inside the BRAND_TB package. BrandFile is skipped because the path is
  // empty, and PartnerFile because nothing was extracted.
  EXPECT_EQ(ReadProductValue(u"brand"), u"TB");
  EXPECT_EQ(ReadProductValue(u"BrandFile"), u"");
  EXPECT_EQ(ReadProductValue(u"PartnerFile"), u"");
  bool logged_paths = false;
  for (const tavrix_test::CapturedLine& line : log.lines()) {
    // The path is still logged, as an empty string.
    if (line.text == "Brand package path: ") logged_paths = true;
  }
  EXPECT_TRUE(logged_paths);
}

// The test expects Clear to reset the document values and paths but to leave both extracted flags
// as they were.
TEST_F(BrandPackagesTest, ClearKeepsTheExtractedFlags) {
  UseTable(true, true, false);
  RunGetInfo(u"");
  info_->Clear();
  EXPECT_TRUE(info_->partner_package_extracted());
  EXPECT_TRUE(info_->brand_package_extracted());
  EXPECT_EQ(info_->partner_id(), "");
  EXPECT_EQ(info_->brand_package_path(), u"");
}

TEST_F(BrandPackagesTest, RegistryHandOver) {
  UseTable(false, true, true);
  // Values left over from an earlier run are removed by GetInfo.
  ASSERT_TRUE(StoreProductValue(u"brand", u"stale"));
  ASSERT_TRUE(StoreProductValue(u"PartnerFile", u"/stale/PartnerFile"));
  RunGetInfo(u"ua_uk");
  EXPECT_EQ(ReadProductValue(u"brand"), u"");
  EXPECT_EQ(ReadProductValue(u"PartnerFile"), u"");

  info_->ApplyDefaults();
  EXPECT_TRUE(info_->SaveToRegistry());
  EXPECT_TRUE(info_->SaveLanguageToRegistry());
  EXPECT_EQ(ReadProductValue(u"brand"), u"UA_UK");
  EXPECT_EQ(ReadProductValue(u"BrandFile"), info_->brand_package_path());
  EXPECT_EQ(ReadProductValue(u"PartnerFile"), u"");  // no partner package extracted
  // "de" comes from the fixture's LANG through ApplyDefaults.
  EXPECT_EQ(ReadProductValue(u"lang"), u"de");

  UseTable(true, true, true);
  RunGetInfo(u"");
  // The second GetInfo removed the BrandFile value written by the first run.
  EXPECT_EQ(ReadProductValue(u"BrandFile"), u"");  // the earlier values went at the start
  EXPECT_TRUE(info_->SaveToRegistry());
  EXPECT_EQ(ReadProductValue(u"PartnerFile"), info_->partner_package_path());
  // The same value read back as a file path must equal the path that was stored.
  EXPECT_EQ(installer::ReadFilePathFromRegistry(u"PartnerFile"), info_->partner_package_path());

  // Only brand, BrandFile and PartnerFile are removed. "lang" survives.
  info_->RemoveFromRegistry();
  for (const char16_t* name : {u"brand", u"BrandFile", u"PartnerFile"}) EXPECT_EQ(ReadProductValue(name), u"");
  EXPECT_EQ(ReadProductValue(u"lang"), u"de");  // not one of the three
}

// No GetInfo runs here, so "/unused/" is never written to.
TEST_F(BrandPackagesTest, RegistryHandOverWidensBytesLikeEveryOtherValue) {
  // Text from the packages is handed over byte for byte, one UTF-16 unit per
  // byte, whatever the bytes are (as the distribution parameters are).
  BrandPackageInfo info(u"/unused/");
  info.ApplyBrandInfo(R"({"brand_id": "x", "brand_name": "Br\u00e4nd"})");
  info.set_default_language("d\xc3\xa9");
  EXPECT_TRUE(info.SaveToRegistry());
  EXPECT_TRUE(info.SaveLanguageToRegistry());
  EXPECT_EQ(ReadProductValue(u"brand"), u"Br\u00c3\u00a4nd");
  EXPECT_EQ(ReadProductValue(u"lang"), u"d\u00c3\u00a9");
}

// The built installer with the packages of resources/ built into it.
class InstallerBrandTest : public testing::Test {
 protected:
  // Every run gets an isolated environment under dir_. The download origin is unreachable, so no
  // setup archive is fetched. The locale comes from `lang` alone.
  tavrix_test::RunResult RunInstaller(const std::vector<std::string>& switches, const std::string& lang) {
    std::map<std::string, std::string> env = tavrix_test::IsolatedInstallerEnvironment(dir_.path(), "brand-" + lang);
    // No setup archive to fetch.
    env["TAVRIX_DEV_ORIGIN_DOWNLOAD"] = tavrix_test::kUnreachableOrigin;
    env["LC_ALL"] = "";
    env["LC_MESSAGES"] = "";
    env["LANG"] = lang;
    std::vector<std::string> argv = {tavrix_test::BuiltProgram("tavrix-lite-installer").string(), "--silent"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return tavrix_test::RunProgram(argv, env);
  }
  // Both read files that the installer writes to tmp under dir_.
  std::string Log() { return tavrix_test::ReadExistingFile(dir_.path() / "tmp" / "lite_installer.log"); }
  std::string TempFile(const char* name) { return tavrix_test::ReadExistingFile(dir_.path() / "tmp" / name); }

  tavrix_test::ScopedTempDir dir_;
};

// The lines of the final summary (after the defaults), in order.
std::vector<std::string> LastSummary(const std::string& log) {
  // The last "Brand id" line begins the final summary. From there, up to 17 lines are collected,
  // each being the text between "INFO: " (6 characters) and the LogBrandInfo origin. Lines without
  // that origin are skipped and not counted. Example: "INFO: Brand id: tavrix ((anonymous
  // namespace)::LogBrandInfo:…" yields "Brand id: tavrix". If no summary exists, start is npos and
  // the result is empty.
  const size_t start = log.rfind("INFO: Brand id: ");
  std::vector<std::string> lines;
  for (size_t pos = start; pos != std::string::npos && lines.size() < 17;) {
    const size_t end = log.find('\n', pos);
    const std::string line = log.substr(pos, end - pos);
    const size_t text = line.find("INFO: ");
    const size_t origin = line.rfind(" ((anonymous namespace)::LogBrandInfo:");
    if (text != std::string::npos && origin != std::string::npos)
      lines.push_back(line.substr(text + 6, origin - text - 6));
    // A last line with no newline ends the loop.
    pos = end == std::string::npos ? end : end + 1;
  }
  return lines;
}

// fr_FR and no switch lead to the default package. The comparisons rely on this test program
// carrying the same built-in resources as the installer. Whether a partner package is built in
// depends on the configuration, so PartnerFile is only checked when one exists.
TEST_F(InstallerBrandTest, ANewUsersSilentRunUsesTheBuiltInPackages) {
  RunInstaller({}, "fr_FR.UTF-8");
  const std::string log = Log();
  EXPECT_NE(log.find("INFO: Fetching default package (BrandPackageInfo::GetInfoFromResources:"), std::string::npos)
      << log;
  const std::vector<std::string> summary = LastSummary(log);
  ASSERT_EQ(summary.size(), 17u) << log;
  EXPECT_EQ(summary[0], "Brand id: tavrix");
  EXPECT_EQ(summary[1], "Brand name: tavrix");
  EXPECT_TRUE(summary[2].starts_with("Setup url: https://")) << summary[2];
  EXPECT_EQ(summary[8], "Default language: fr");  // the brand names none: the user's language
  EXPECT_EQ(summary[13], "Send browser's statistics: 1");

  const std::string brand = TempFile("BrandFile");
  EXPECT_EQ(brand, std::string(platform::FindOwnResource("BIN", 319)));
  const std::string_view partner = platform::FindOwnResource("BIN", 320);
  if (!partner.empty()) {
    EXPECT_EQ(TempFile("PartnerFile"), std::string(partner));
  }
}

// uk_UA is matched by the row ("UA",""), which comes before the language-only row ("","uk"), so
// ua_uk is chosen.
TEST_F(InstallerBrandTest, AutoDetectsTheUkrainianBrandFromTheLocale) {
  RunInstaller({"--brand-name=auto"}, "uk_UA.UTF-8");
  const std::string log = Log();
  for (const char* line : {"INFO: User region: UA ((anonymous namespace)::AutodetectBrandName:",
                           "INFO: User locale: uk ((anonymous namespace)::AutodetectBrandName:",
                           "INFO: Detected brand-name: ua_uk ((anonymous namespace)::AutodetectBrandName:",
                           "INFO: Fetching autodetected UA_UK package (BrandPackageInfo::GetInfoFromResources:"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  const std::vector<std::string> summary = LastSummary(log);
  ASSERT_EQ(summary.size(), 17u) << log;
  EXPECT_EQ(summary[1], "Brand name: ua_uk");
  EXPECT_EQ(summary[8], "Default language: uk");
  EXPECT_EQ(TempFile("BrandFile"), std::string(platform::FindOwnResource("BIN", "BRAND_UA_UK")));
}

// Which packages a build carries follows from how it is configured: the
// example partner package belongs to builds with the development overrides
// only. The resource rows a configuration produces say what gets linked in.
TEST(PackageSelectionTest, OnlyDevelopmentBuildsCarryTheExamplePartnerPackageByDefault) {
  // Only the configure step runs. The generated resource_rows.txt lists what would be linked in:
  // 319 in every case, and 320 whenever the partner package is enabled. An explicit
  // TAVRIX_PARTNER_PACKAGE overrides the default that TAVRIX_DEV_OVERRIDE implies.
  struct Case {
    std::vector<std::string> options;
    bool partner;
  } cases[] = {
      {{"-DTAVRIX_DEV_OVERRIDE=OFF"}, false},
      {{"-DTAVRIX_DEV_OVERRIDE=ON"}, true},
      // An explicit choice still wins either way.
      {{"-DTAVRIX_DEV_OVERRIDE=OFF", "-DTAVRIX_PARTNER_PACKAGE=ON"}, true},
      {{"-DTAVRIX_DEV_OVERRIDE=ON", "-DTAVRIX_PARTNER_PACKAGE=OFF"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    tavrix_test::ScopedTempDir build;
    const std::string source = tavrix_test::SourcePath("").string();
    std::vector<std::string> argv = {tavrix_test::FindProgram("cmake").string(), "-S" + source, "-B" + build.path().string()};
    argv.insert(argv.end(), {"-GNinja", "-DTAVRIX_TESTS=OFF", "-DTAVRIX_BENCH=OFF"});
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const tavrix_test::RunResult configure = tavrix_test::RunProgram(argv);
    ASSERT_EQ(configure.exit_code, 0) << configure.output;
    std::string rows;
    ASSERT_TRUE(base::ReadFileToString(build.path() / "gen" / "resources" / "resource_rows.txt", &rows));
    EXPECT_NE(rows.find("|BIN|319|"), std::string::npos) << rows;  // the default brand always
    EXPECT_EQ(rows.find("|BIN|320|") != std::string::npos, c.partner) << rows;
  }
}

}  // namespace
