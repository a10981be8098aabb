#include "platform/shared_cell.h"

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
    for (const std::string& object : objects_) shm_unlink(object.c_str());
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

TEST_F(SharedCellTest, MissingExecutableHasNoCell) {
  EXPECT_EQ(SharedCell::Open(dir_.path() / "missing", "x"), nullptr);
  EXPECT_EQ(SharedCell::Open(base::FilePath(), "x"), nullptr);
}

}  // namespace
}  // namespace platform
