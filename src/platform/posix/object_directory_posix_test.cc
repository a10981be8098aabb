#include "platform/posix/object_directory_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "platform/named_mutex.h"
#include "platform/posix/shared_memory.h"
#include "platform/process.h"
#include "platform/shared_cell.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform::posix {
namespace {

// Another local user: the one a squatter runs as, and the one an elevated
// copy works for.
constexpr uid_t kNobody = 65534;
constexpr uid_t kUser = 4242;

// Leaves the superuser for `uid` for good (groups included).
bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// args: uid, then what to plant: "dir" | "file" | "link", path [, link target].
// Exit 0 when planted, 1 when privileges could not be dropped, 2 when the
// system refused.
TAVRIX_TEST_CHILD(PlantAsUser) {
  if (!BecomeUser(static_cast<uid_t>(std::stoul(args.at(0))))) return 1;
  const std::string& what = args.at(1);
  const std::string& path = args.at(2);
  if (what == "dir") return mkdir(path.c_str(), 0777) == 0 ? 0 : 2;
  if (what == "link") return symlink(args.at(3).c_str(), path.c_str()) == 0 ? 0 : 2;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 2;
  close(fd);
  return 0;
}

int RunPlant(const std::vector<std::string>& args) {
  Process child = tavrix_test::StartChild("PlantAsUser", args);
  return child.IsValid() ? child.WaitForExit().value_or(-1) : -1;
}

class ObjectDirectoryTest : public testing::Test {
 public:  // the cases of a table reach the places through the fixture
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as other users";
    // Stand-ins for /run/user, the sticky /dev/shm and a home folder.
    roots_.runtime_parent = dir_.path() / "run-user";
    roots_.shm = dir_.path() / "shm";
    roots_.home = dir_.path() / "home";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    for (const base::FilePath& folder : {roots_.runtime_parent, roots_.shm, roots_.home}) {
      ASSERT_TRUE(base::CreateDirectories(folder));
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(roots_.shm.c_str(), 01777), 0);
  }

  base::FilePath Runtime() const { return roots_.runtime_parent / std::to_string(geteuid()); }
  base::FilePath Shm() const { return roots_.shm / ("tavrix-" + std::to_string(geteuid())); }
  base::FilePath Home() const { return roots_.home / ".cache" / "tavrix-objects"; }

  tavrix_test::ScopedTempDir dir_;
  ObjectRoots roots_;
};

// What another user can do to the shared places only moves the objects on;
// the directory found is always the user's own and closed to everyone else.
TEST_F(ObjectDirectoryTest, ChainSkipsPlacesAnotherUserCouldHaveTaken) {
  struct Case {
    const char* what;
    std::function<void(ObjectDirectoryTest&)> prepare;
    std::function<base::FilePath(const ObjectDirectoryTest&)> expected;
  };
  const Case cases[] = {
      {"no runtime directory", [](ObjectDirectoryTest&) {}, [](const ObjectDirectoryTest& t) { return t.Shm(); }},
      {"the session's runtime directory",
       [](ObjectDirectoryTest& t) { ASSERT_EQ(mkdir(t.Runtime().c_str(), 0700), 0); },
       [](const ObjectDirectoryTest& t) { return t.Runtime() / "tavrix"; }},
      {"runtime directory of another user",
       [](ObjectDirectoryTest& t) {
         ASSERT_EQ(mkdir(t.Runtime().c_str(), 0700), 0);
         ASSERT_EQ(chown(t.Runtime().c_str(), kNobody, kNobody), 0);
       },
       [](const ObjectDirectoryTest& t) { return t.Shm(); }},
      {"runtime directory open to others",
       [](ObjectDirectoryTest& t) {
         ASSERT_EQ(mkdir(t.Runtime().c_str(), 0700), 0);
         ASSERT_EQ(chmod(t.Runtime().c_str(), 0755), 0);
       },
       [](const ObjectDirectoryTest& t) { return t.Shm(); }},
      {"shared-memory name taken by a directory",
       [](ObjectDirectoryTest& t) { ASSERT_EQ(RunPlant({std::to_string(kNobody), "dir", t.Shm().string()}), 0); },
       [](const ObjectDirectoryTest& t) { return t.Home(); }},
      {"shared-memory name taken by a file",
       [](ObjectDirectoryTest& t) { ASSERT_EQ(RunPlant({std::to_string(kNobody), "file", t.Shm().string()}), 0); },
       [](const ObjectDirectoryTest& t) { return t.Home(); }},
      {"shared-memory name taken by a link to a directory of ours",
       [](ObjectDirectoryTest& t) {
         ASSERT_EQ(RunPlant({std::to_string(kNobody), "link", t.Shm().string(), t.dir_.path().string()}), 0);
       },
       [](const ObjectDirectoryTest& t) { return t.Home(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::DeletePathRecursively(Runtime());
    base::DeletePathRecursively(Shm());
    base::DeletePathRecursively(roots_.home / ".cache");
    c.prepare(*this);
    const base::FilePath found = FindObjectDirectory(geteuid(), roots_);
    EXPECT_EQ(found, c.expected(*this));
    struct stat st;
    ASSERT_EQ(lstat(found.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The same answer every time: every process of the user meets there.
    EXPECT_EQ(FindObjectDirectory(geteuid(), roots_), found);
    // Nobody else can add an object to it.
    EXPECT_EQ(RunPlant({std::to_string(kNobody), "file", (found / "mutex-planted").string()}), 2);
  }

  // A home folder that others may write is no place either.
  base::DeletePathRecursively(roots_.home / ".cache");
  ASSERT_EQ(chmod(roots_.home.c_str(), 0777), 0);
  errno = 0;
  EXPECT_EQ(FindObjectDirectory(geteuid(), roots_), base::FilePath());
  EXPECT_EQ(errno, EACCES);
}

// The superuser working for a user makes what is missing as the user's.
TEST_F(ObjectDirectoryTest, SuperuserForAUserCreatesTheUsersDirectoryAndFiles) {
  const base::FilePath shm = roots_.shm / ("tavrix-" + std::to_string(kUser));
  const base::FilePath found = FindObjectDirectory(kUser, roots_);
  ASSERT_EQ(found, shm);
  struct stat st;
  ASSERT_EQ(lstat(found.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  const base::FilePath object = found / "cell-x";
  ScopedFd fd = OpenObjectFile(object, kUser, 4096);
  ASSERT_TRUE(fd.is_valid());
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 4096);
  // Opening it again finds the same file; nothing else is left behind.
  EXPECT_TRUE(OpenObjectFile(object, kUser, 4096).is_valid());
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(found)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);

  // The user's own file passes; one of anybody else (the superuser
  // included) does not.
  for (uid_t other : {kNobody, uid_t{0}}) {
    SCOPED_TRACE(other);
    const base::FilePath foreign = found / ("mutex-" + std::to_string(other));
    const int raw = open(foreign.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(raw, 0);
    ASSERT_EQ(fchown(raw, other, other), 0);
    close(raw);
    errno = 0;
    EXPECT_FALSE(OpenObjectFile(foreign, kUser, 4096).is_valid());
    EXPECT_EQ(errno, EACCES);
  }
}

TEST(ObjectOwnerTest, TheUserTheSuperuserWorksFor) {
  struct Case {
    std::optional<std::string> pkexec_uid;
    uid_t expected_as_superuser;
  };
  const Case cases[] = {
      {std::nullopt, 0}, {"4242", 4242}, {"", 0}, {"42x", 0}, {"-1", 0}, {"4294967295", 0}, {"99999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkexec_uid.value_or("(unset)"));
    tavrix_test::ScopedEnvironment pkexec("PKEXEC_UID", c.pkexec_uid);
    // Only the superuser works for someone else.
    EXPECT_EQ(ObjectOwner(), geteuid() == 0 ? c.expected_as_superuser : geteuid());
  }
}

// A process of the user holds a mutex and stores in a cell; a copy running
// as the superuser for that user (as an elevated copy started through
// pkexec would) meets the very same objects, and the superuser's own
// objects stay apart.
//
// args: executable, mutex name, ready file.
TAVRIX_TEST_CHILD(UserHoldsObjects) {
  if (!BecomeUser(kUser)) return 1;
  auto mutex = NamedMutex::Create(args.at(1));
  if (!mutex || mutex->Lock(0) != LockResult::kLocked) return 2;
  auto cell = SharedCell::Open(args.at(0), "elevation test");
  if (!cell) return 3;
  cell->Store(777);
  if (!tavrix_test::TouchFile(args.at(2))) return 4;
  tavrix_test::ChildWaitForFile(args.at(2) + ".never");
  return 0;
}

// args: executable, mutex name. Exit 0 when the user's objects were met.
TAVRIX_TEST_CHILD(SuperuserOpensObjects) {
  auto mutex = NamedMutex::Create(args.at(1));
  if (!mutex) return 2;
  const LockResult lock = mutex->Lock(0);
  auto cell = SharedCell::Open(args.at(0), "elevation test");
  if (!cell) return 3;
  const bool for_user = ObjectOwner() == kUser;
  if (for_user) return lock == LockResult::kNotLocked && cell->Load() == 777 ? 0 : 4;
  return lock == LockResult::kLocked && cell->Load() != 777 ? 0 : 5;
}

TEST_F(ObjectDirectoryTest, ElevatedCopyMeetsTheObjectsOfTheUserItWorksFor) {
  const base::FilePath shm = base::FilePath("/dev/shm") / ("tavrix-" + std::to_string(kUser));
  base::DeletePathRecursively(shm);
  const base::FilePath exchange = dir_.path() / "exchange";
  ASSERT_TRUE(base::CreateDirectories(exchange));
  ASSERT_EQ(chmod(exchange.c_str(), 0777), 0);
  const base::FilePath executable = exchange / "installer";
  ASSERT_TRUE(base::WriteFileAtomically(executable, "x"));
  ASSERT_EQ(chmod(executable.c_str(), 0755), 0);
  const std::string name = tavrix_test::UniqueName("Local\\Elevation Test");
  const base::FilePath ready = exchange / "ready";

  Process user = tavrix_test::StartChild("UserHoldsObjects", {executable.string(), name, ready.string()});
  ASSERT_TRUE(user.IsValid());
  ASSERT_TRUE(tavrix_test::WaitForFile(ready, user));

  Process for_user = tavrix_test::StartChild("SuperuserOpensObjects", {executable.string(), name},
                                             {{"PKEXEC_UID", std::to_string(kUser)}});
  EXPECT_EQ(for_user.WaitForExit(), 0);
  Process own = tavrix_test::StartChild("SuperuserOpensObjects", {executable.string(), name});
  EXPECT_EQ(own.WaitForExit(), 0);
  user.Terminate();
  user.WaitForExit();

  // Everything in the user's directory is the user's.
  for (const auto& entry : std::filesystem::directory_iterator(shm)) {
    struct stat st;
    ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser) << entry.path();
  }
  base::DeletePathRecursively(shm);
  NamedMutex::RemoveForTesting(name);
}

}  // namespace
}  // namespace platform::posix
