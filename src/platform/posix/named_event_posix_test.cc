#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/named_event_object.h"
#include "tests/support/scoped_environment.h"

namespace platform {
namespace {

TEST(NamedEventTest, ExistsOnlyWhileTheUsersPrivateObjectDoes) {
  const std::string name = "Global\\" + tavrix_test::UniqueName("c:!program files!browser.exe");
  EXPECT_FALSE(NamedEventExists(name));
  {
    tavrix_test::ScopedNamedEventObject event(name, 0600);
    ASSERT_TRUE(event.created());
    EXPECT_TRUE(NamedEventExists(name));
    EXPECT_FALSE(NamedEventExists(name + "x"));  // names are taken whole
    EXPECT_FALSE(NamedEventExists("Local\\" + name.substr(7)));
    // Another development session is another namespace.
    tavrix_test::ScopedEnvironment session("TAVRIX_DEV_SESSION", "other session");
    EXPECT_FALSE(NamedEventExists(name));
  }
  EXPECT_FALSE(NamedEventExists(name));
  {
    // An object others may open could be planted or held by them: not ours.
    tavrix_test::ScopedNamedEventObject shared(name, 0666);
    ASSERT_TRUE(shared.created());
    errno = 0;
    EXPECT_FALSE(NamedEventExists(name));
    EXPECT_EQ(errno, EACCES);
  }
}

}  // namespace
}  // namespace platform
