#include "platform/shared_cell.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/posix/shared_memory.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// args: executable path, cell name, value to store.
TAVRIX_TEST_CHILD(StoreInCell) {
  auto cell = SharedCell::Open(args.at(0), args.at(1));
  if (!cell) return 1;
  cell->Store(static_cast<uint32_t>(std::stoul(args.at(2))));
  return 0;
}

class SharedCellTest : public testing::Test {
 protected:
  std::string NewName() { return tavrix_test::UniqueName("master process id"); }

  // Removes the cell's object after the test.
  void Forget(const base::FilePath& executable, const std::string& name) {
    struct stat st;
    ASSERT_EQ(stat(executable.c_str(), &st), 0);
    objects_.push_back(posix::SharedCellObjectName(st.st_dev, st.st_ino, name));
  }

  void TearDown() override {
    for (const std::string& object : objects_) unlink(object.c_str());
  }

  tavrix_test::ScopedTempDir dir_;
  std::vector<std::string> objects_;
};

TEST_F(SharedCellTest, ValueStoredByAnotherProcessIsSeen) {
  const base::FilePath exe = GetOwnExecutablePath();
  const std::string name = NewName();
  const std::string other_name = NewName();
  Forget(exe, name);
  Forget(exe, other_name);

  auto cell = SharedCell::Open(exe, name);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->Load(), 0u);

  Process child = tavrix_test::StartChild("StoreInCell", {exe.string(), name, "4000000001"});
  ASSERT_TRUE(child.IsValid());
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(cell->Load(), 4000000001u);
  // The value outlives the process that stored it and every new opener sees it.
  EXPECT_EQ(SharedCell::Open(exe, name)->Load(), 4000000001u);

  // Another name is another cell.
  auto other = SharedCell::Open(exe, other_name);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Load(), 0u);
  cell->Store(7);
  EXPECT_EQ(other->Load(), 0u);
  EXPECT_EQ(SharedCell::Open(exe, name)->Load(), 7u);
}

// The cell belongs to the file, not to the path used to reach it.
TEST_F(SharedCellTest, KeyedByTheExecutableFile) {
  const base::FilePath first = dir_.path() / "first";
  const base::FilePath second = dir_.path() / "second";
  const base::FilePath link = dir_.path() / "link to first";
  const base::FilePath hard_link = dir_.path() / "hard link to first";
  ASSERT_TRUE(base::WriteFileAtomically(first, "a"));
  ASSERT_TRUE(base::WriteFileAtomically(second, "a"));
  ASSERT_EQ(symlink(first.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(first.c_str(), hard_link.c_str()), 0);
  const std::string name = NewName();
  Forget(first, name);
  Forget(second, name);

  auto cell = SharedCell::Open(first, name);
  ASSERT_TRUE(cell);
  cell->Store(42);
  for (const base::FilePath& same : {link, hard_link}) {
    auto through = SharedCell::Open(same, name);
    ASSERT_TRUE(through) << same;
    EXPECT_EQ(through->Load(), 42u) << same;
  }
  auto other = SharedCell::Open(second, name);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Load(), 0u);
}

// args: executable path, cell name, ready file. Holds the cell until killed.
TAVRIX_TEST_CHILD(HoldCell) {
  auto cell = SharedCell::Open(args.at(0), args.at(1));
  if (!cell) return 1;
  cell->Store(5);
  if (!tavrix_test::TouchFile(args.at(2))) return 2;
  tavrix_test::ChildWaitForFile(args.at(2) + ".never");
  return 0;
}

// Every downloaded or relaunched copy of the installer is a new file with
// cells of its own; cells of files that are gone do not pile up.
TEST_F(SharedCellTest, CellsOfDeletedExecutablesAreRemovedOnceNoOneHoldsThem) {
  const std::string name = NewName();
  struct Executable {
    const char* what;
    base::FilePath path;
    std::string object;
  };
  Executable kept{"kept", dir_.path() / "kept"};
  Executable deleted{"deleted", dir_.path() / "deleted"};
  Executable held{"deleted while running", dir_.path() / "held"};
  for (Executable* e : {&kept, &deleted, &held}) {
    ASSERT_TRUE(base::WriteFileAtomically(e->path, e->what));
    struct stat st;
    ASSERT_EQ(stat(e->path.c_str(), &st), 0);
    e->object = posix::SharedCellObjectName(st.st_dev, st.st_ino, name);
    objects_.push_back(e->object);
  }
  for (Executable* e : {&kept, &deleted}) {
    Process child = tavrix_test::StartChild("StoreInCell", {e->path.string(), name, "9"});
    ASSERT_EQ(child.WaitForExit(), 0) << e->what;
  }
  const base::FilePath ready = dir_.path() / "ready";
  Process holder = tavrix_test::StartChild("HoldCell", {held.path.string(), name, ready.string()});
  ASSERT_TRUE(tavrix_test::WaitForFile(ready, holder));

  ASSERT_TRUE(base::DeleteFile(deleted.path));
  ASSERT_TRUE(base::DeleteFile(held.path));

  // Opening any cell tidies up.
  ASSERT_TRUE(SharedCell::Open(kept.path, name));
  EXPECT_TRUE(base::PathExists(kept.object));
  EXPECT_FALSE(base::PathExists(deleted.object));
  EXPECT_TRUE(base::PathExists(held.object));  // its process still runs

  holder.Terminate();
  holder.WaitForExit();
  ASSERT_TRUE(SharedCell::Open(kept.path, name));
  EXPECT_FALSE(base::PathExists(held.object));
  EXPECT_EQ(SharedCell::Open(kept.path, name)->Load(), 9u);
}

// A new file that reuses the inode of a deleted executable is a new
// executable: its cell starts at 0.
TEST_F(SharedCellTest, NewFileOnAnOldInodeStartsAtZero) {
  const std::string name = NewName();
  const base::FilePath file = dir_.path() / "installer";
  ASSERT_TRUE(base::WriteFileAtomically(file, "old"));
  Forget(file, name);
  auto cell = SharedCell::Open(file, name);
  ASSERT_TRUE(cell);
  cell->Store(31);
  // Same inode, other contents and time: what a reused inode looks like.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(SharedCell::Open(file, name)->Load(), 0u);
}

TEST_F(SharedCellTest, MissingExecutableHasNoCell) {
  EXPECT_EQ(SharedCell::Open(dir_.path() / "missing", "x"), nullptr);
  EXPECT_EQ(SharedCell::Open(base::FilePath(), "x"), nullptr);
}

}  // namespace
}  // namespace platform
