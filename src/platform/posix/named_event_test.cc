#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/named_event_posix.h"
#include "platform/posix/platform_test_util.h"

namespace platform {
namespace {

// The object a creator of the named event leaves in the store.
class ScopedEventObject {
 public:
  ScopedEventObject(const std::string& name, mode_t mode) : object_(posix::NamedEventObjectName(name)) {
    const int fd = open(object_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return;
    fchmod(fd, mode);
    created_ = ftruncate(fd, 4096) == 0;
    close(fd);
  }
  ~ScopedEventObject() { unlink(object_.c_str()); }
  bool created() const { return created_; }

 private:
  std::string object_;
  bool created_ = false;
};

TEST(NamedEventTest, ExistsOnlyWhileTheUsersPrivateObjectDoes) {
  const std::string name = "Global\\" + platform_test::UniqueName("c:!program files!browser.exe");
  EXPECT_FALSE(NamedEventExists(name));
  {
    ScopedEventObject event(name, 0600);
    ASSERT_TRUE(event.created());
    EXPECT_TRUE(NamedEventExists(name));
    EXPECT_FALSE(NamedEventExists(name + "x"));  // names are taken whole
    EXPECT_FALSE(NamedEventExists("Local\\" + name.substr(7)));
    // Another development session is another namespace.
    platform_test::ScopedEnvironment session("TAVRIX_DEV_SESSION", "other session");
    EXPECT_FALSE(NamedEventExists(name));
  }
  EXPECT_FALSE(NamedEventExists(name));
  {
    // An object others may open could be planted or held by them: not ours.
    ScopedEventObject shared(name, 0666);
    ASSERT_TRUE(shared.created());
    errno = 0;
    EXPECT_FALSE(NamedEventExists(name));
    EXPECT_EQ(errno, EACCES);
  }
}

}  // namespace
}  // namespace platform
