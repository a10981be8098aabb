// File versions, version dates and file times on real files: PE fixtures
// made by the mingw-w64 tools, files that are not PE files, files that
// cannot be read, and the running test program itself.
#include "support/file_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/time.h"
#include "build_config.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/test_support.h"

namespace {

class FileVersionTest : public testing::Test {
 protected:
  base::FilePath Build(const tavrix_test::Toolchain& tools, const std::string& rc_text, const std::string& name) {
    std::string log;
    base::FilePath exe = tavrix_test::BuildExecutableFromText(tools, rc_text, dir_.path(), name, &log);
    EXPECT_FALSE(exe.empty()) << log;
    return exe;
  }
  base::FilePath BuildVersioned(const tavrix_test::Toolchain& tools, const std::string& name) {
    std::string log;
    base::FilePath exe = tavrix_test::BuildExecutable(tools, tavrix_test::SourcePath("tests/data/pe/versioned.rc"),
                                                      dir_.path(), name, &log);
    EXPECT_FALSE(exe.empty()) << log;
    return exe;
  }

  tavrix_test::ScopedTempDir dir_;
  // The log lines so far.
  std::vector<tavrix_test::CapturedLine> records() const { return log_.lines(); }

  tavrix_test::LogCapture log_;
};

TEST_F(FileVersionTest, ReadsTheProductVersionOfBothFormats) {
  for (const tavrix_test::Toolchain& tools : {tavrix_test::kPe32, tavrix_test::kPe32Plus}) {
    log_.Clear();
    base::FilePath exe = BuildVersioned(tools, std::string("v-") + tools.name + ".exe");
    uint64_t version = 0;
    ASSERT_TRUE(installer::GetFileVersion(exe, &version)) << tools.name;
    EXPECT_EQ(version, (3ull << 48) | (14ull << 32) | 159ull);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].severity, corupdater::LOG_INFO);
    EXPECT_EQ(records()[0].function, "installer::GetFileVersion");
    // Both 32-bit words as unsigned decimals: 3 << 16 | 14 and 0 << 16 | 159.
    EXPECT_EQ(records()[0].text, "File: " + exe.string() + " Version: 196622.159");
    EXPECT_EQ(GetFileVersionString(exe), "3.14.0.159");
  }
}

TEST_F(FileVersionTest, FilesWithoutAUsableVersionGiveZeros) {
  base::FilePath no_version = Build(tavrix_test::kPe32, "LANGUAGE 0, 0\n101 RCDATA { \"x\" }\n", "none.exe");
  tavrix_test::RawVersion short_fixed;
  short_fixed.value_length = 51;
  base::FilePath short_exe = Build(tavrix_test::kPe32Plus, tavrix_test::RawVersionScript(short_fixed), "short.exe");
  tavrix_test::RawVersion bad_signature;
  bad_signature.signature = 0x12345678;
  base::FilePath bad_exe = Build(tavrix_test::kPe32, tavrix_test::RawVersionScript(bad_signature), "bad.exe");

  base::FilePath text = dir_.path() / "text.exe";
  ASSERT_TRUE(base::WriteFileAtomically(text, "MZ but nothing else"));
  base::FilePath empty = dir_.path() / "empty.exe";
  ASSERT_TRUE(base::WriteFileAtomically(empty, ""));
  base::FilePath fifo = dir_.path() / "fifo.exe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading must not wait for a writer
  base::FilePath cut = dir_.path() / "cut.exe";
  std::string whole;
  ASSERT_TRUE(base::ReadFileToString(BuildVersioned(tavrix_test::kPe32, "whole.exe"), &whole));
  ASSERT_TRUE(base::WriteFileAtomically(cut, whole.substr(0, whole.size() / 2)));

  for (const base::FilePath& path : {no_version, short_exe, bad_exe, text, empty, fifo, cut, dir_.path(),
                                     dir_.path() / "missing.exe"}) {
    log_.Clear();
    uint64_t version = 0xDEAD;
    EXPECT_FALSE(installer::GetFileVersion(path, &version)) << path;
    EXPECT_EQ(version, 0xDEADu) << path;
    EXPECT_EQ(GetFileVersionString(path), "0.0.0.0") << path;
    uint64_t date = 0xBEEF;
    EXPECT_FALSE(GetFileVersionDate(path, &date)) << path;
    EXPECT_EQ(date, 0xBEEFu);
    EXPECT_TRUE(records().empty()) << path;
  }
}

TEST_F(FileVersionTest, ReadsTheVersionDate) {
  tavrix_test::RawVersion dated;
  dated.date_ms = 0x01DA0000;
  dated.date_ls = 0x12345678;
  dated.product_ms = 0x00070008;
  dated.product_ls = 0x0009000A;
  base::FilePath exe = Build(tavrix_test::kPe32Plus, tavrix_test::RawVersionScript(dated), "dated.exe");
  uint64_t date = 0;
  ASSERT_TRUE(GetFileVersionDate(exe, &date));
  EXPECT_EQ(date, 0x01DA000012345678ull);
  EXPECT_TRUE(records().empty());  // the date has no log line
  EXPECT_EQ(GetFileVersionString(exe), "7.8.9.10");

  base::FilePath undated = BuildVersioned(tavrix_test::kPe32, "undated.exe");
  date = 1;
  ASSERT_TRUE(GetFileVersionDate(undated, &date));
  EXPECT_EQ(date, 0u);
}

TEST_F(FileVersionTest, TheOwnExecutableReportsTheBuildVersion) {
  const base::FilePath own = platform::GetOwnExecutablePath();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(GetFileVersionString(own), TAVRIX_PRODUCT_VERSION);
  EXPECT_NE(GetFileVersionString(own), "0.0.0.0");
  EXPECT_EQ(installer::VersionToString(installer::GetOwnProductVersion()), TAVRIX_PRODUCT_VERSION);
  uint64_t date = 1;
  ASSERT_TRUE(GetFileVersionDate(own, &date));
  EXPECT_EQ(date, 0u);
  // Another name of the same file is the same file; a copy is not.
  base::FilePath link = dir_.path() / "link";
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  EXPECT_EQ(GetFileVersionString(link), TAVRIX_PRODUCT_VERSION);
  base::FilePath copy = dir_.path() / "copy";
  ASSERT_TRUE(base::CopyFile(own, copy));
  EXPECT_EQ(GetFileVersionString(copy), "0.0.0.0");
}

TEST_F(FileVersionTest, VersionToStringSplitsTheFourWords) {
  EXPECT_EQ(installer::VersionToString(0), "0.0.0.0");
  EXPECT_EQ(installer::VersionToString(0xFFFFFFFFFFFFFFFFull), "65535.65535.65535.65535");
  EXPECT_EQ(installer::VersionToString(0x001A000C0000041Aull), "26.12.0.1050");
}

TEST_F(FileVersionTest, FileTimesOfARealFile) {
  base::FilePath file = dir_.path() / "timed";
  ASSERT_TRUE(base::WriteFileAtomically(file, "x"));
  // 2020-01-02 03:04:05.5 UTC written, 2021 accessed.
  struct timespec times[2] = {{1609459200, 250000000}, {1577934245, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  uint64_t creation = 0, access = 0, write = 0;
  ASSERT_TRUE(GetFileTimes(file, &creation, &access, &write));
  const uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in 100-ns units since 1601
  EXPECT_EQ(write, kEpoch + 15779342455000000ull);
  EXPECT_EQ(access, kEpoch + 16094592002500000ull);
  EXPECT_GT(creation, kEpoch);
  EXPECT_LE(creation, base::Time::Now().ToFileTime());

  creation = access = write = 7;
  EXPECT_FALSE(GetFileTimes(dir_.path() / "missing", &creation, &access, &write));
  EXPECT_EQ(write, 7u);
}

}  // namespace
