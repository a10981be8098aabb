// Paths that the user (or anyone who can write the folder) controls may hold
// something other than a regular file: a pipe, a device, a directory, a
// symbolic link. Every opener of such a path refuses what it cannot use at
// once, never waiting on a pipe for a peer that may never come.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/log_file.h"
#include "platform/mapped_file.h"
#include "platform/registry.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// What can be found at a path instead of the expected regular file.
enum class Kind {
  kFifo,             // a pipe that no one else has open
  kFifoWithPeer,     // a pipe whose other ends are held open (a reader waits for data)
  kDirectory,
  kDevice,           // a symbolic link to /dev/null: the opener sees a character device
  kLinkToRegular,    // a symbolic link to a regular file
};

struct SpecialCase {
  const char* what;
  Kind kind;
};

const SpecialCase kSpecialCases[] = {
    {"pipe", Kind::kFifo},
    {"pipe held open by a peer", Kind::kFifoWithPeer},
    {"directory", Kind::kDirectory},
    {"device", Kind::kDevice},
};

// Puts `kind` at `path`; for kLinkToRegular the target is `path` + ".target"
// holding "target". Holds any peer descriptor until destroyed.
class PlantedFile {
 public:
  PlantedFile(const base::FilePath& path, Kind kind) : path_(path) {
    switch (kind) {
      case Kind::kFifo:
        ok_ = mkfifo(path.c_str(), 0600) == 0;
        break;
      case Kind::kFifoWithPeer:
        // Opening both ends at once never waits on Linux; a reader then
        // finds a writer and would wait for data, a writer finds a reader.
        ok_ = mkfifo(path.c_str(), 0600) == 0 && (peer_ = open(path.c_str(), O_RDWR | O_CLOEXEC)) >= 0;
        break;
      case Kind::kDirectory:
        ok_ = base::CreateDirectories(path);
        break;
      case Kind::kDevice:
        ok_ = symlink("/dev/null", path.c_str()) == 0;
        break;
      case Kind::kLinkToRegular:
        ok_ = base::WriteFileAtomically(target(), "target") && symlink(target().c_str(), path.c_str()) == 0;
        break;
    }
  }
  ~PlantedFile() {
    if (peer_ >= 0) close(peer_);
  }
  bool ok() const { return ok_; }
  base::FilePath target() const { return base::FilePath(path_.string() + ".target"); }

 private:
  base::FilePath path_;
  int peer_ = -1;
  bool ok_ = false;
};

// Runs `call` and answers whether it came back within ten seconds (a guard
// against a hung test, not a measure of speed). A call stuck on the pipe at
// `fifo` is released by opening the pipe's other end, so the test ends
// either way.
bool ReturnsWithoutWaiting(const std::function<void()>& call, const base::FilePath& fifo) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) close(writer);
  done.wait();
  if (reader >= 0) close(reader);
  return false;
}

TEST(SpecialFilesTest, ReadRegularFileRefusesAllButRegularFilesAtOnce) {
  tavrix_test::ScopedTempDir dir;
  for (const SpecialCase& c : kSpecialCases) {
    SCOPED_TRACE(c.what);
    const base::FilePath path = dir.path() / (std::string("read ") + c.what);
    PlantedFile planted(path, c.kind);
    ASSERT_TRUE(planted.ok());
    bool read = true;
    std::string contents = "stale";
    ASSERT_TRUE(ReturnsWithoutWaiting([&] { read = ReadRegularFile(path, &contents); }, path));
    EXPECT_FALSE(read);
    EXPECT_EQ(contents, "");
  }

  // A symbolic link to a regular file is read through; limits hold.
  const base::FilePath link = dir.path() / "link";
  PlantedFile planted(link, Kind::kLinkToRegular);
  ASSERT_TRUE(planted.ok());
  std::string contents;
  EXPECT_TRUE(ReadRegularFile(link, &contents));
  EXPECT_EQ(contents, "target");
  EXPECT_TRUE(ReadRegularFile(link, &contents, 6));
  errno = 0;
  EXPECT_FALSE(ReadRegularFile(link, &contents, 5));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(ReadRegularFile(dir.path() / "missing", &contents));
  EXPECT_EQ(errno, ENOENT);
}

// The log is appended to in the shared temporary folder: a planted link
// would make it write into another file, a pipe would stall every record.
TEST(SpecialFilesTest, LogFileOpensOnlyARegularFileItself) {
  tavrix_test::ScopedTempDir dir;
  std::vector<SpecialCase> cases(std::begin(kSpecialCases), std::end(kSpecialCases));
  cases.push_back({"link to a regular file", Kind::kLinkToRegular});
  for (const SpecialCase& c : cases) {
    SCOPED_TRACE(c.what);
    const base::FilePath path = dir.path() / (std::string("log ") + c.what);
    PlantedFile planted(path, c.kind);
    ASSERT_TRUE(planted.ok());
    bool opened = true;
    ASSERT_TRUE(ReturnsWithoutWaiting(
        [&] {
          AppendFile file = AppendFile::Open(path);
          opened = file.IsValid();
          if (opened) file.Write("record\n");
        },
        path));
    EXPECT_FALSE(opened);
    if (c.kind == Kind::kLinkToRegular) {
      std::string target;
      ASSERT_TRUE(base::ReadFileToString(planted.target(), &target));
      EXPECT_EQ(target, "target");
    }
  }
}

// The registry store lives in the user's data folder; a pipe in place of
// the database or of its companions must fail the call, not stall it.
TEST(SpecialFilesTest, RegistryStoreRefusesAPipeInPlaceOfItsFiles) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    tavrix_test::ScopedTempDir dir;
    tavrix_test::ScopedEnvironment root("TAVRIX_REGISTRY_ROOT", dir.path().string());
    const base::FilePath fifo = dir.path() / (std::string("hkcu.sqlite") + suffix);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RegistryStatus status = RegistryStatus::kOk;
    ASSERT_TRUE(ReturnsWithoutWaiting(
        [&] {
          RegistryKey key;
          status = key.Create(RegistryRoot::kCurrentUser, u"Software\\Tavrix", kRegKeyRead | kRegKeyWrite);
          if (status == RegistryStatus::kOk) status = key.WriteValue(u"v", u"1");
        },
        fifo));
    EXPECT_NE(status, RegistryStatus::kOk);
  }
}

}  // namespace
}  // namespace platform
