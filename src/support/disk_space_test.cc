// The free-space check on the real volumes of both install levels.
#include "support/disk_space.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/disk_free.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

class DiskSpaceTest : public testing::Test {
 protected:
  // The log lines so far.
  std::vector<tavrix_test::CapturedLine> records() const { return log_.lines(); }

  tavrix_test::LogCapture log_;
};

constexpr char kNotEnough[] = "There is not enough disk space to install browser";

TEST_F(DiskSpaceTest, BothLevelsMeasureARealVolume) {
  for (bool system_level : {true, false}) {
    log_.Clear();
    EXPECT_TRUE(installer::HasEnoughDiskSpace(system_level, 1)) << system_level;
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(installer::HasEnoughDiskSpace(system_level, UINT64_MAX)) << system_level;
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].text, kNotEnough);
    EXPECT_EQ(records()[0].function, "installer::HasEnoughDiskSpace");
  }
}

TEST_F(DiskSpaceTest, UserFolderThatDoesNotExistYetIsMeasuredOnItsVolume) {
  tavrix_test::ScopedTempDir dir;
  tavrix_test::ScopedEnvironment data_home("XDG_DATA_HOME", (dir.path() / "not" / "yet" / "there").string());
  std::optional<uint64_t> expected = platform::GetFreeDiskSpace(dir.path());
  ASSERT_TRUE(expected);
  EXPECT_TRUE(platform::GetFreeDiskSpace(dir.path() / "not" / "yet" / "there"));
  EXPECT_TRUE(installer::HasEnoughDiskSpace(false, 1));
  EXPECT_FALSE(installer::HasEnoughDiskSpace(false, UINT64_MAX));
  EXPECT_FALSE(platform::GetFreeDiskSpace(base::FilePath()));
}

TEST_F(DiskSpaceTest, ExactlyTheRequirementPasses) {
  const uint64_t kRequired = 629145600;
  EXPECT_TRUE(installer::HasEnoughFreeBytes(kRequired, kRequired));
  EXPECT_TRUE(installer::HasEnoughFreeBytes(kRequired + 1, kRequired));
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(installer::HasEnoughFreeBytes(kRequired - 1, kRequired));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].text, kNotEnough);
  EXPECT_EQ(records()[0].severity, corupdater::LOG_INFO);
}

TEST_F(DiskSpaceTest, PathThroughAFileIsMeasuredOnItsVolume) {
  // A path below a regular file cannot be created, but the volume it
  // names is still the file's.
  tavrix_test::ScopedTempDir dir;
  ASSERT_TRUE(base::WriteFileAtomically(dir.path() / "file", "x"));
  EXPECT_TRUE(platform::GetFreeDiskSpace(dir.path() / "file" / "below"));
}

}  // namespace
