// Choice of the setup archive's download URLs: releases, architecture,
// brand URLs, the age rule of the versioned URL, and the own module's date.
#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/log_capture.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using tavrix_test::BrandJson;
using tavrix_test::LogCapture;
using tavrix_test::MakeBrand;
using tavrix_test::TestInstaller;
using ScopedEnv = tavrix_test::ScopedEnvironment;

constexpr char kOrigin[] = TAVRIX_ORIGIN_DOWNLOAD;
constexpr char kSuffix[] = "?from_installer=true";
const std::string kSetup = std::string(kOrigin) + "/browser/abc/browser-setup.arc";
const std::string k64 = std::string(kOrigin) + "/browser/abc/x64/browser-setup.arc";
const std::string kVersioned = std::string(kOrigin) + "/browser/abc/26.12/browser-setup.arc";

std::string ToText(const std::vector<DownloadUrlEntry>& urls) {
  std::string text;
  for (const DownloadUrlEntry& entry : urls) text += entry.url + " " + std::to_string(entry.attempts) + "\n";
  return text;
}

class DownloadUrlsTest : public ::testing::Test {
 protected:
  std::vector<DownloadUrlEntry> Urls(const std::string& json, bool x64, base::Time created = base::Time::Now()) {
    auto brand = MakeBrand(environment_.temp_dir16(), json);
    TestInstaller installer(nullptr, brand.get(), nullptr);
    installer.module_creation_time = created;
    return installer.GetDownloadUrls(x64);
  }

  tavrix_test::ScopedPipelineEnvironment environment_;
};

TEST_F(DownloadUrlsTest, Windows10ListsTheBrandUrlsInOrder) {
  const base::Time now = base::Time::Now();
  const base::TimeDelta days30 = base::TimeDelta::FromSeconds(30 * 24 * 3600);
  const base::TimeDelta minute = base::TimeDelta::FromSeconds(60);
  struct Case {
    const char* name;
    std::string json;
    bool x64;
    base::Time created;
    std::vector<DownloadUrlEntry> expected;
  };
  const Case cases[] = {
      {"x64, all URLs, fresh executable",
       BrandJson(kSetup, k64, kVersioned),
       true,
       now,
       {{k64 + kSuffix, 3}, {kVersioned + kSuffix, 3}, {kSetup + kSuffix, 3}}},
      {"x86: no 64-bit entry",
       BrandJson(kSetup, k64, kVersioned),
       false,
       now,
       {{kVersioned + kSuffix, 3}, {kSetup + kSuffix, 3}}},
      {"x86 without a versioned URL: one entry, 6 attempts",
       BrandJson(kSetup, k64),
       false,
       now,
       {{kSetup + kSuffix, 6}}},
      {"executable just under 30 days old",
       BrandJson(kSetup, "", kVersioned),
       false,
       now - days30 + minute,
       {{kVersioned + kSuffix, 3}, {kSetup + kSuffix, 3}}},
      {"executable 30 days old", BrandJson(kSetup, "", kVersioned), false, now - days30, {{kSetup + kSuffix, 6}}},
      {"executable date unknown", BrandJson(kSetup, "", kVersioned), false, base::Time(), {{kSetup + kSuffix, 6}}},
      {"a query is not looked at", BrandJson(kSetup + "?a=b"), false, now, {{kSetup + "?a=b" + kSuffix, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Urls(c.json, c.x64, c.created), c.expected) << ToText(Urls(c.json, c.x64, c.created));
  }
}

TEST_F(DownloadUrlsTest, EmptySetupUrlStillYieldsAnEntry) {
  // Defaults give every brand a setup URL; without a brand there is none.
  TestInstaller installer(nullptr, nullptr, nullptr);
  EXPECT_EQ(installer.GetDownloadUrls(false), (std::vector<DownloadUrlEntry>{{kSuffix, 6}}));
}

TEST_F(DownloadUrlsTest, MissingX64UrlAndPlaceholdersAreLogged) {
  LogCapture log;
  const std::string placeholder = std::string(kOrigin) + "/browser/{version}/browser-setup.arc";
  EXPECT_EQ(Urls(BrandJson(kSetup, "", placeholder), true), (std::vector<DownloadUrlEntry>{{kSetup + kSuffix, 6}}));
  bool x64_warning = false, wrong_url = false;
  for (const auto& line : log.lines()) {
    x64_warning |= line.severity == corupdater::LOG_WARNING && line.text == "Setup url x64 empty!" &&
                   line.function == "Installer::GetDownloadUrlsFromBrandConfig";
    wrong_url |= line.severity == corupdater::LOG_ERROR && line.text.starts_with("Wrong setup url:" + placeholder) &&
                 line.function == "Installer::IsVersionedSetupUrlAllowed";
  }
  EXPECT_TRUE(x64_warning);
  EXPECT_TRUE(wrong_url);
}

TEST_F(DownloadUrlsTest, DevelopmentOriginReplacesTheBuildOrigin) {
  ScopedEnv origin("TAVRIX_DEV_ORIGIN_DOWNLOAD", "https://127.0.0.1:4443");
  EXPECT_EQ(Urls(BrandJson(kSetup, k64), true),
            (std::vector<DownloadUrlEntry>{
                {"https://127.0.0.1:4443/browser/abc/x64/browser-setup.arc" + std::string(kSuffix), 3},
                {"https://127.0.0.1:4443/browser/abc/browser-setup.arc" + std::string(kSuffix), 3}}));
  // A URL of another host is left alone.
  EXPECT_EQ(Urls(BrandJson("https://cdn.other.example/a.arc"), false),
            (std::vector<DownloadUrlEntry>{{"https://cdn.other.example/a.arc" + std::string(kSuffix), 6}}));
}

// The release is read once per process: other releases run in a child that
// writes the list it computed.
TAVRIX_TEST_CHILD(UrlsOnRelease) {
  auto brand = MakeBrand(base::PathToUTF16(base::FilePath(args[0]).parent_path()) + u"/", args[1]);
  TestInstaller installer(nullptr, brand.get(), nullptr);
  installer.module_creation_time = base::Time::Now();
  std::ofstream(args[0]) << ToText(installer.GetDownloadUrls(args[2] == "x64"));
  return 0;
}

TEST_F(DownloadUrlsTest, OlderReleasesGetTheirOwnArchives) {
  const std::string win7 = std::string(kOrigin) + "/browser/win7/abc/browser-setup.arc";
  const std::string own_win7 = std::string(kOrigin) + "/browser/win7/special/browser-setup.arc";
  struct Case {
    const char* release;
    std::string json;
    const char* arch;
    std::string expected;
  };
  const Case cases[] = {
      {"6.1.7601", BrandJson(kSetup, k64), "x64",
       win7 + kSuffix + " 1\n" + k64 + kSuffix + " 3\n" + kSetup + kSuffix + " 3\n"},
      {"6.3.9600", BrandJson(kSetup, "", "", own_win7), "x86", own_win7 + kSuffix + " 1\n" + kSetup + kSuffix + " 3\n"},
      {"6.2.9200", BrandJson(kSetup, "", "", "", ""), "x86",
       std::string(kOrigin) + "/browser/win7/tavrix/browser-setup.arc" + kSuffix + " 1\n" + kSetup + kSuffix + " 3\n"},
      {"6.0.6002", BrandJson(kSetup, k64), "x64",
       std::string(kOrigin) + "/browser-partners/_xp_builds/browser-setup.arc" + kSuffix + " 6\n"},
      {"5.1.2600", BrandJson(kSetup), "x86",
       std::string(kOrigin) + "/browser-partners/_xp_builds/browser-setup.arc" + kSuffix + " 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    tavrix_test::ScopedTempDir dir;
    const base::FilePath out = dir.path() / "urls";
    auto child = tavrix_test::StartChild("UrlsOnRelease", {out.string(), c.json, c.arch},
                                         {{"TAVRIX_DEV_WINDOWS_VERSION", c.release}});
    ASSERT_EQ(child.WaitForExit(), 0);
    std::string text;
    ASSERT_TRUE(base::ReadFileToString(out, &text));
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(DownloadUrlsTest, X64ChoiceFollowsTheNativeArchitecture) {
  auto brand = MakeBrand(environment_.temp_dir16(), BrandJson(kSetup));
  Installer installer(nullptr, brand.get(), nullptr, false);
  for (const auto& [arch, x64] :
       std::vector<std::pair<const char*, bool>>{{"amd64", true}, {"arm64", false}, {"x86", false}, {"riscv", false}}) {
    ScopedEnv override("TAVRIX_DEV_PROCESSOR_ARCHITECTURE", arch);
    EXPECT_EQ(installer.IsX64Os(), x64) << arch;
  }
}

class ModuleCreationTimeTest : public ::testing::Test {
 protected:
  bool Get(const base::FilePath& path, base::Time* time) { return installer_.GetModuleCreationTime(path, time); }
  // The lines of the operation itself.
  static std::vector<tavrix_test::CapturedLine> OwnLines(const LogCapture& log) {
    std::vector<tavrix_test::CapturedLine> lines;
    for (const auto& line : log.lines())
      if (line.function == "virtual Installer::GetModuleCreationTime") lines.push_back(line);
    return lines;
  }

  tavrix_test::ScopedPipelineEnvironment environment_;
  Installer installer_{nullptr, nullptr, nullptr, false};
  tavrix_test::ScopedTempDir dir_;
};

TEST_F(ModuleCreationTimeTest, VersionResourceDateComesFirst) {
  tavrix_test::RawVersion version;
  version.date_ms = 0x00D9A1B2;
  version.date_ls = 0xC3D4E5F6;
  std::string log;
  const base::FilePath exe = tavrix_test::BuildExecutableFromText(
      tavrix_test::kPe32, tavrix_test::RawVersionScript(version), dir_.path(), "dated.exe", &log);
  ASSERT_FALSE(exe.empty()) << log;
  LogCapture capture;
  base::Time time;
  ASSERT_TRUE(Get(exe, &time));
  EXPECT_EQ(time.ToInternalValue(), static_cast<int64_t>(0x00D9A1B2C3D4E5F6ull));
  EXPECT_TRUE(OwnLines(capture).empty());
}

TEST_F(ModuleCreationTimeTest, WithoutADateTheLastWriteTimeIsUsed) {
  tavrix_test::RawVersion undated;
  std::string log;
  const base::FilePath exe = tavrix_test::BuildExecutableFromText(
      tavrix_test::kPe32, tavrix_test::RawVersionScript(undated), dir_.path(), "undated.exe", &log);
  ASSERT_FALSE(exe.empty()) << log;
  const base::FilePath text = dir_.path() / "plain.txt";
  ASSERT_TRUE(base::WriteFileAtomically(text, "not a program"));
  struct Case {
    base::FilePath path;
    std::string first_warning;
  };
  const Case cases[] = {
      {exe, "Version time is 0 in " + exe.string()},
      {text, "File version resource is absent in " + text.string()},
      // The running program: the build's version, whose date is 0.
      {platform::GetOwnExecutablePath(), "Version time is 0 in " + platform::GetOwnExecutablePath().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    LogCapture capture;
    base::Time time;
    ASSERT_TRUE(Get(c.path, &time));
    const auto modified = std::filesystem::last_write_time(c.path);
    const int64_t unix_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::file_clock::to_sys(modified).time_since_epoch())
                                .count();
    EXPECT_EQ(time.ToUnixMicroseconds() / 1000000, unix_us / 1000000);
    const auto lines = OwnLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, c.first_warning);
    EXPECT_EQ(lines[1].text, "Used the last write file time");
    EXPECT_EQ(lines[0].function, "virtual Installer::GetModuleCreationTime");
    EXPECT_EQ(lines[0].severity, corupdater::LOG_WARNING);
  }
  base::Time time;
  EXPECT_FALSE(Get(dir_.path() / "missing", &time));
}

}  // namespace
