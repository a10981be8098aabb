/*
 * Checks AppendFile, ReplaceFile and FileErrorFromSystemError against real files in a temporary
 * directory. The first test opens two descriptors on one log and checks that writes interleave at
 * the end, and that a closed or moved-from object refuses writes and reports no length. The next
 * two cover open and rename failures through the FileError codes they map to. The last pins the
 * errno mapping and the numeric values of some codes.
 */
#include "platform/log_file.h"

#include <errno.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

TEST(AppendFileTest, CreatesPrivateFileAndAlwaysWritesAtTheEnd) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "a.log";
  AppendFile first = AppendFile::Open(path);
  ASSERT_TRUE(first.IsValid());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Two descriptors on one file: each write lands after the other's.
  AppendFile second = AppendFile::Open(path);
  ASSERT_TRUE(second.IsValid());
  EXPECT_TRUE(first.Write("one\n"));
  EXPECT_TRUE(second.Write("two\n"));
  EXPECT_TRUE(first.Write("three\n"));
  // 4 + 4 + 6 bytes make 14; both objects report it because Length asks fstat about the shared
  // file, not about the descriptor's own writes.
  EXPECT_EQ(first.Length(), 14u);
  EXPECT_EQ(second.Length(), 14u);
  first.Close();
  EXPECT_FALSE(first.IsValid());
  // After Close the descriptor is -1, so Write returns false and Length returns nullopt without
  // touching the system.
  EXPECT_FALSE(first.Write("lost\n"));
  EXPECT_EQ(first.Length(), std::nullopt);

  AppendFile moved = std::move(second);
  // The move constructor leaves -1 in the source, so it no longer owns the descriptor and
  // destroying it closes nothing.
  EXPECT_FALSE(second.IsValid());
  // A write this large exercises Write's loop, which keeps writing the rest after a partial write
  // until all bytes are out.
  EXPECT_TRUE(moved.Write(std::string(100000, 'x')));
  moved.Close();
  EXPECT_EQ(ReadFile(path), "one\ntwo\nthree\n" + std::string(100000, 'x'));

  // Existing content is kept on reopening.
  AppendFile again = AppendFile::Open(path);
  // Open uses O_APPEND without O_TRUNC, so the 14 bytes plus 100000 from before are still there.
  EXPECT_EQ(again.Length(), 14u + 100000u);
}

TEST(AppendFileTest, OpenFailures) {
  tavrix_test::ScopedTempDir dir;
  // Open fails on a directory, and it fails when the parent directory is missing, since O_CREAT
  // does not create parents.
  EXPECT_FALSE(AppendFile::Open(dir.path()).IsValid());                        // a directory
  EXPECT_FALSE(AppendFile::Open(dir.path() / "missing" / "a.log").IsValid());  // no parent
}

TEST(ReplaceFileTest, ReplacesTargetOrReportsFileError) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath from = dir.path() / "lite_installer.log";
  const base::FilePath to = dir.path() / "lite_installer_old.log";
  ASSERT_TRUE(base::WriteFileAtomically(from, "new"));
  ASSERT_TRUE(base::WriteFileAtomically(to, "old"));
  EXPECT_EQ(ReplaceFile(from, to), kFileOk);
  EXPECT_FALSE(base::PathExists(from));
  EXPECT_EQ(ReadFile(to), "new");

  // Moving onto a path taken by a plain file that does not exist yet.
  EXPECT_EQ(ReplaceFile(to, from), kFileOk);
  EXPECT_EQ(ReadFile(from), "new");

  EXPECT_EQ(ReplaceFile(dir.path() / "missing", to), kFileErrorNotFound);
  // A missing parent directory of the target makes rename fail with ENOENT, which maps to
  // kFileErrorNotFound.
  EXPECT_EQ(ReplaceFile(from, dir.path() / "no-dir" / "x"), kFileErrorNotFound);
  ASSERT_TRUE(base::CreateDirectories(dir.path() / "taken" / "inner"));
  // Renaming a file onto a non-empty directory fails with EISDIR, which maps to
  // kFileErrorAccessDenied; the source is left in place with its content.
  EXPECT_EQ(ReplaceFile(from, dir.path() / "taken"), kFileErrorAccessDenied);
  EXPECT_EQ(ReadFile(from), "new");
}

TEST(FileErrorTest, SystemErrorsMapToPortableCodes) {
  const std::pair<int, FileError> cases[] = {
      {0, kFileOk},
      {EACCES, kFileErrorAccessDenied},
      {EPERM, kFileErrorAccessDenied},
      {EISDIR, kFileErrorAccessDenied},
      {EBUSY, kFileErrorInUse},
      {ETXTBSY, kFileErrorInUse},
      {EEXIST, kFileErrorExists},
      {ENOTEMPTY, kFileErrorExists},
      {ENOENT, kFileErrorNotFound},
      {EMFILE, kFileErrorTooManyOpened},
      {ENFILE, kFileErrorTooManyOpened},
      {ENOMEM, kFileErrorNoMemory},
      {ENOSPC, kFileErrorNoSpace},
      {EINVAL, kFileErrorInvalidOperation},
      {EIO, kFileErrorIO},
      {ELOOP, kFileErrorFailed},
  };
  // ELOOP has no case of its own in the switch, so it falls to the default kFileErrorFailed.
  for (const auto& [error, expected] : cases) {
    EXPECT_EQ(FileErrorFromSystemError(error), expected) << error;
  }
  // The numbers are written into logs and must not move.
  EXPECT_EQ(kFileErrorInUse, -2);
  EXPECT_EQ(kFileErrorAccessDenied, -5);
  EXPECT_EQ(kFileErrorNoSpace, -8);
  EXPECT_EQ(kFileErrorInvalidOperation, -10);
  EXPECT_EQ(kFileErrorIO, -16);
}

}  // namespace
}  // namespace platform
