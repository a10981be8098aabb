#include "base/file_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "base/strings.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace base {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

void WriteRaw(const FilePath& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string ReadRaw(const FilePath& path) {
  std::string data;
  EXPECT_TRUE(ReadFileToString(path, &data)) << path;
  return data;
}

// Names in `dir`, so a test can see that no temporary file was left behind.
std::set<std::string> Listing(const FilePath& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Content of writer `id`: large enough that a torn write would show.
std::string WriterContent(int id) {
  return "writer " + std::to_string(id) + "\n" + std::string(256 * 1024, static_cast<char>('a' + id));
}

// Drops root to "nobody" so that directory permissions apply to the test.
bool DropRootIfNeeded() {
  if (geteuid() != 0) return true;
  return setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// args: target path. Exits 0 when WriteFileAtomically failed as expected.
TAVRIX_TEST_CHILD(WriteIntoReadOnlyDirectory) {
  if (args.size() != 1 || !DropRootIfNeeded()) return 2;
  errno = 0;
  if (WriteFileAtomically(args[0], "new content")) return 1;
  return errno == EACCES ? 0 : 3;
}

// args: target path. The file size limit makes the write fail part way.
TAVRIX_TEST_CHILD(WriteBeyondFileSizeLimit) {
  if (args.size() != 1) return 2;
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  limit.rlim_cur = 4096;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  errno = 0;
  if (WriteFileAtomically(args[0], std::string(1024 * 1024, 'x'))) return 1;
  return errno == EFBIG ? 0 : 3;
}

// args: target path, writer id, count. Writes its own content `count` times.
TAVRIX_TEST_CHILD(AtomicWriter) {
  if (args.size() != 3) return 2;
  const std::string content = WriterContent(std::stoi(args[1]));
  for (int i = std::stoi(args[2]); i > 0; --i) {
    if (!WriteFileAtomically(args[0], content)) return 1;
  }
  return 0;
}

class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  const FilePath& dir() const { return temp_.path(); }

 private:
  tavrix_test::ScopedTempDir temp_;
};

TEST_F(FileUtilTest, WriteFileAtomicallyCreatesAndReplaces) {
  const FilePath target = dir() / "brand_config.json";
  const std::string binary("\0\xFF\r\n\x1A", 5);
  for (const std::string& content : {std::string("first"), std::string(), binary,
                                     std::string(3 * 1024 * 1024 + 7, 'q'), std::string("last")}) {
    ASSERT_TRUE(WriteFileAtomically(target, content));
    EXPECT_EQ(ReadRaw(target), content);
    EXPECT_EQ(Listing(dir()), std::set<std::string>{"brand_config.json"});
  }
}

TEST_F(FileUtilTest, WriteFileAtomicallyKeepsPermissions) {
  const FilePath target = dir() / "user_id";
  WriteRaw(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteFileAtomically(target, "new"));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadRaw(target), "new");
}

TEST_F(FileUtilTest, WriteFileAtomicallyFailureKeepsOldContent) {
  // Target is a directory: the rename fails.
  const FilePath directory = dir() / "occupied";
  ASSERT_TRUE(CreateDirectories(directory / "child"));
  EXPECT_FALSE(WriteFileAtomically(directory, "x"));
  EXPECT_TRUE(DirectoryExists(directory / "child"));
  EXPECT_EQ(Listing(dir()), std::set<std::string>{"occupied"});

  // Missing parent directory.
  errno = 0;
  EXPECT_FALSE(WriteFileAtomically(dir() / "missing" / "file", "x"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(PathExists(dir() / "missing"));

  // No file name at all.
  EXPECT_FALSE(WriteFileAtomically(FilePath(), "x"));
  EXPECT_FALSE(WriteFileAtomically(dir() / "", "x"));
}

TEST_F(FileUtilTest, WriteFileAtomicallyIntoReadOnlyDirectory) {
  const FilePath locked = dir() / "locked";
  ASSERT_TRUE(CreateDirectories(locked));
  const FilePath target = locked / "lite_installer.log";
  WriteRaw(target, "old content");
  fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);

  auto child = tavrix_test::StartChild("WriteIntoReadOnlyDirectory", {target.string()});
  ASSERT_TRUE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(), 0);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(ReadRaw(target), "old content");
  EXPECT_EQ(Listing(locked), std::set<std::string>{"lite_installer.log"});
}

TEST_F(FileUtilTest, WriteFileAtomicallyFailingMidwayKeepsOldContent) {
  const FilePath target = dir() / "seed";
  WriteRaw(target, "old content");
  auto child = tavrix_test::StartChild("WriteBeyondFileSizeLimit", {target.string()});
  ASSERT_TRUE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(ReadRaw(target), "old content");
  EXPECT_EQ(Listing(dir()), std::set<std::string>{"seed"});
}

TEST_F(FileUtilTest, ConcurrentWritersNeverTearTheFile) {
  const FilePath target = dir() / "shared.json";
  constexpr int kWriters = 4;
  std::set<std::string> allowed;
  for (int i = 0; i < kWriters; ++i) allowed.insert(WriterContent(i));
  ASSERT_TRUE(WriteFileAtomically(target, WriterContent(0)));

  std::vector<platform::Process> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(
        tavrix_test::StartChild("AtomicWriter", {target.string(), std::to_string(i), "100"}));
    ASSERT_TRUE(writers.back().IsValid());
  }
  // Read while the writers run: every read sees one writer's whole content.
  size_t reads = 0;
  bool running = true;
  while (running) {
    std::string content;
    ASSERT_TRUE(ReadFileToString(target, &content));
    ASSERT_EQ(allowed.count(content), 1u) << "torn read of " << content.size() << " bytes";
    ++reads;
    running = false;
    for (auto& writer : writers) {
      if (!writer.WaitForExit(0).has_value()) running = true;
    }
  }
  for (auto& writer : writers) EXPECT_EQ(writer.WaitForExit(), 0);
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(allowed.count(ReadRaw(target)), 1u);
  EXPECT_EQ(Listing(dir()), std::set<std::string>{"shared.json"});
}

TEST_F(FileUtilTest, ReadFileToString) {
  const FilePath file = dir() / "ten";
  WriteRaw(file, "0123456789");
  std::string contents = "stale";
  EXPECT_TRUE(ReadFileToString(file, &contents, 10));
  EXPECT_EQ(contents, "0123456789");
  EXPECT_TRUE(ReadFileToString(file, nullptr));

  contents = "stale";
  errno = 0;
  EXPECT_FALSE(ReadFileToString(file, &contents, 9));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(contents, "");

  errno = 0;
  contents = "stale";
  EXPECT_FALSE(ReadFileToString(dir() / "absent", &contents));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(contents, "");

  EXPECT_FALSE(ReadFileToString(dir(), &contents));

  const FilePath empty = dir() / "empty";
  WriteRaw(empty, "");
  EXPECT_TRUE(ReadFileToString(empty, &contents, 0));
  EXPECT_EQ(contents, "");

  // Larger than one read buffer, with a limit exactly at the size.
  const std::string big(200 * 1024 + 3, '\0');
  WriteRaw(file, big);
  EXPECT_TRUE(ReadFileToString(file, &contents, big.size()));
  EXPECT_EQ(contents, big);
  EXPECT_FALSE(ReadFileToString(file, &contents, big.size() - 1));
}

TEST_F(FileUtilTest, ExistenceAndDirectories) {
  const FilePath nested = dir() / "a" / "b.c" / "d";
  EXPECT_FALSE(PathExists(nested));
  EXPECT_TRUE(CreateDirectories(nested));
  EXPECT_TRUE(CreateDirectories(nested));  // already there
  EXPECT_TRUE(DirectoryExists(nested));
  EXPECT_TRUE(PathExists(nested));

  const FilePath file = nested / "f";
  WriteRaw(file, "x");
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(CreateDirectories(file));
  EXPECT_FALSE(CreateDirectories(file / "below"));
  EXPECT_FALSE(CreateDirectories(FilePath()));
}

TEST_F(FileUtilTest, Deleting) {
  const FilePath file = dir() / "f";
  WriteRaw(file, "x");
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(PathExists(file));
  EXPECT_TRUE(DeleteFile(file));  // absent after: success

  const FilePath tree = dir() / "tree";
  ASSERT_TRUE(CreateDirectories(tree / "x" / "y"));
  WriteRaw(tree / "x" / "y" / "z", "z");
  EXPECT_FALSE(DeleteFile(tree));  // not empty
  EXPECT_TRUE(DirectoryExists(tree));
  EXPECT_TRUE(DeletePathRecursively(tree));
  EXPECT_FALSE(PathExists(tree));
  EXPECT_TRUE(DeletePathRecursively(tree));

  // A dangling link is something to delete, and its target is untouched.
  const FilePath link = dir() / "link";
  fs::create_symlink(dir() / "nowhere", link);
  EXPECT_FALSE(PathExists(link));
  EXPECT_TRUE(DeleteFile(link));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

TEST_F(FileUtilTest, SizeAndCopy) {
  const FilePath from = dir() / "from";
  const FilePath to = dir() / "to";
  WriteRaw(from, "12345");
  EXPECT_EQ(GetFileSize(from), 5u);
  EXPECT_EQ(GetFileSize(dir() / "absent"), std::nullopt);
  EXPECT_EQ(GetFileSize(dir()), std::nullopt);

  WriteRaw(to, "a much longer earlier content");
  EXPECT_TRUE(CopyFile(from, to));
  EXPECT_EQ(ReadRaw(to), "12345");
  errno = 0;
  EXPECT_FALSE(CopyFile(dir() / "absent", to));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadRaw(to), "12345");
}

TEST_F(FileUtilTest, UTF16PathsReachTheSameFile) {
  const std::u16string name = u"\u043B\u043E\u0433 \U0001F600.log";
  const FilePath path = PathFromUTF16(PathToUTF16(dir()) + u"/" + name);
  ASSERT_TRUE(WriteFileAtomically(path, "x"));
  EXPECT_TRUE(PathExists(dir() / "\xD0\xBB\xD0\xBE\xD0\xB3 \xF0\x9F\x98\x80.log"));
  EXPECT_EQ(PathToUTF16(path.filename()), name);
  EXPECT_EQ(PathToUTF8(path.filename()), UTF16ToUTF8(name));
}

TEST(InsertBeforeExtensionTest, Table) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"lite_installer.log", "lite_installer_old.log"},
      {"/home/u/.local/share/Tavrix/lite_installer.log", "/home/u/.local/share/Tavrix/lite_installer_old.log"},
      {"noext", "noext_old"},
      {"/tmp/noext", "/tmp/noext_old"},
      {"dir.d/noext", "dir.d/noext_old"},
      {"a.b/c.d/file.txt", "a.b/c.d/file_old.txt"},
      {"archive.tar.gz", "archive.tar_old.gz"},
      {".hidden", ".hidden_old"},
      {"dir/.hidden.cfg", "dir/.hidden_old.cfg"},
      {"file.", "file_old."},
      {"./x.log", "./x_old.log"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/..", ""},
      {"dir/", ""},
      {"/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsertBeforeExtension(c.path, "_old"), FilePath(c.expected)) << c.path;
  }
  EXPECT_EQ(InsertBeforeExtension("a.log", ""), FilePath("a.log"));
}

}  // namespace
}  // namespace base
