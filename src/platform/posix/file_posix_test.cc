// Files with a sharing rule: the permission bits stand for the share mode
// while handles are open, for every opener that permissions bind.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "platform/file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using platform::File;
using platform::FileShare;
using tavrix_test::ScopedTempDir;

mode_t ModeOf(const base::FilePath& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Another process of the same user opens `path`: 0 when it could, else the
// error. The child gives up the capabilities that let the superuser ignore
// permissions, so the test means the same when it runs as root.
TAVRIX_TEST_CHILD(OpenAsPlainUser) {
  if (!tavrix_test::DropPermissionOverrides()) return 100;
  int flags = args[1] == "write" ? O_WRONLY : O_RDONLY;
  int fd = open(args[0].c_str(), flags);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int OpenFromAnotherProcess(const base::FilePath& path, const char* access) {
  auto child = tavrix_test::StartChild("OpenAsPlainUser", {path.string(), access});
  return child.WaitForExit().value_or(-1);
}

TEST(FileTest, UniqueTempFileIsNewEmptyAndPrivate) {
  ScopedTempDir dir;
  base::FilePath dir_with_separator = base::FilePath(dir.path().string() + "/");
  base::FilePath a = platform::CreateUniqueTempFile(dir_with_separator, "qz");
  base::FilePath b = platform::CreateUniqueTempFile(dir.path(), "qz");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex("qz[A-Za-z0-9]{6}\\.tmp")));
  EXPECT_EQ(base::GetFileSize(a), 0u);
  EXPECT_EQ(ModeOf(a), 0600u);
  EXPECT_TRUE(platform::CreateUniqueTempFile(dir.path() / "missing", "qz").empty());
}

TEST(FileTest, ShareModeKeepsOtherOpenersOutWhileTheHandleIsOpen) {
  ScopedTempDir dir;
  const base::FilePath path = dir.path() / "archive";
  struct Case {
    FileShare share;
    int other_read;   // result of another process opening for reading
    int other_write;  // ... for writing
  };
  for (const Case& c :
       {Case{FileShare::kNone, EACCES, EACCES}, Case{FileShare::kRead, 0, EACCES}, Case{FileShare::kReadWrite, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.share));
    File file = File::CreateForWriting(path, c.share);
    ASSERT_TRUE(file.IsValid());
    EXPECT_TRUE(file.Write("abc", 3));  // the handle keeps its access
    EXPECT_EQ(OpenFromAnotherProcess(path, "read"), c.other_read);
    EXPECT_EQ(OpenFromAnotherProcess(path, "write"), c.other_write);
    file.Close();
    EXPECT_EQ(ModeOf(path), 0600u);  // the rule ends with the handle
    EXPECT_EQ(OpenFromAnotherProcess(path, "write"), 0);
    std::string content;
    ASSERT_TRUE(base::ReadFileToString(path, &content));
    EXPECT_EQ(content, "abc");
  }
}

TEST(FileTest, ReadLockTakenBeforeTheWriterClosesLeavesNoMomentForWriters) {
  ScopedTempDir dir;
  const base::FilePath path = dir.path() / "archive";
  File writer = File::CreateForWriting(path, FileShare::kRead);
  ASSERT_TRUE(writer.IsValid());
  ASSERT_TRUE(writer.Write("MZ", 2));
  File reader = File::OpenForReadingAndExecution(path, FileShare::kRead);
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(ModeOf(path), 0500u);
  writer.Close();
  EXPECT_EQ(ModeOf(path), 0500u);
  EXPECT_EQ(OpenFromAnotherProcess(path, "write"), EACCES);
  EXPECT_EQ(OpenFromAnotherProcess(path, "read"), 0);
  reader.Close();
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(FileTest, TruncateEmptiesAndRewinds) {
  ScopedTempDir dir;
  const base::FilePath path = dir.path() / "f";
  File file = File::CreateForWriting(path, FileShare::kRead);
  ASSERT_TRUE(file.Write("0123456789", 10));
  ASSERT_TRUE(file.Truncate());
  ASSERT_TRUE(file.Write("ab", 2));
  uint64_t length = 0;
  ASSERT_TRUE(file.GetLength(&length));
  EXPECT_EQ(length, 2u);
  file.Close();
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(path, &content));
  EXPECT_EQ(content, "ab");
}

TEST(FileTest, OpensRefuseLinksAndMissingFiles) {
  ScopedTempDir dir;
  const base::FilePath target = dir.path() / "target";
  ASSERT_TRUE(base::WriteFileAtomically(target, "x"));
  const base::FilePath link = dir.path() / "link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(File::CreateForWriting(link, FileShare::kRead).IsValid());
  EXPECT_FALSE(File::OpenForReadingAndExecution(link, FileShare::kRead).IsValid());
  EXPECT_FALSE(File::OpenForReadingAndExecution(dir.path() / "missing", FileShare::kRead).IsValid());
  EXPECT_FALSE(File::OpenForReadingAndExecution(dir.path(), FileShare::kRead).IsValid());
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(target, &content));
  EXPECT_EQ(content, "x");
}

TEST(FileTest, MoveReplacesTheTarget) {
  ScopedTempDir dir;
  const base::FilePath from = dir.path() / "new", to = dir.path() / "old";
  ASSERT_TRUE(base::WriteFileAtomically(from, "new"));
  ASSERT_TRUE(base::WriteFileAtomically(to, "old"));
  ASSERT_TRUE(platform::MoveFileReplacing(from, to));
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(to, &content));
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(base::PathExists(from));
  EXPECT_FALSE(platform::MoveFileReplacing(dir.path() / "absent", to));
  ASSERT_TRUE(base::ReadFileToString(to, &content));
  EXPECT_EQ(content, "new");
}

}  // namespace
