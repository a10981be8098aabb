#include "support/user_id.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/guid.h"
#include "base/strings.h"
#include "platform/dev_override.h"
#include "platform/registry.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace corupdater {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;

constexpr char16_t kMarkerKey[] = u"Software\\Tavrix";
constexpr char16_t kLowMarkerKey[] = u"Software\\AppDataLow\\Tavrix";
constexpr char kReadFunction[] = "corupdater::(anonymous namespace)::ReadUserIdFromFile";
constexpr char kInternalFunction[] = "corupdater::(anonymous namespace)::GetUserIdInternal";
constexpr char kMarkerNotice[] = "Registry entry already exists, skip User ID file generation";

// The marker's name built independently: "UICreated_" + the login name.
std::u16string ExpectedMarkerName() {
  const passwd* entry = getpwuid(geteuid());
  return u"UICreated_" + base::UTF8ToUTF16(entry ? entry->pw_name : "");
}

bool MarkerIn(std::u16string_view key_path) {
  RegistryKey key;
  if (key.Open(RegistryRoot::kCurrentUser, key_path, platform::kRegKeyRead) != RegistryStatus::kOk) return false;
  uint32_t value = 0;
  return key.ReadValueDW(ExpectedMarkerName(), &value) == RegistryStatus::kOk && value == 1;
}

void PutMarker(std::u16string_view key_path) {
  RegistryKey key;
  ASSERT_EQ(key.Create(RegistryRoot::kCurrentUser, key_path, platform::kRegKeySetValue), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(ExpectedMarkerName(), uint32_t{1}), RegistryStatus::kOk);
}

// A braced upper-case GUID, as the id file holds it.
bool IsBracedGuid(const std::string& text) {
  std::optional<base::Guid> guid = base::ParseGuid(text);
  return guid && base::GuidToString(*guid) == text;
}

class UserIdTest : public testing::Test {
 protected:
  base::FilePath IdFile() const { return user_.config_home() / "Tavrix" / "ui"; }
  void WriteIdFile(const std::string& content) {
    ASSERT_TRUE(base::CreateDirectories(IdFile().parent_path()));
    ASSERT_TRUE(base::WriteFileAtomically(IdFile(), content));
  }
  std::string ReadIdFile() const {
    std::string content;
    return base::ReadFileToString(IdFile(), &content) ? content : "<no file>";
  }
  // "function: text" of every line, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> result;
    for (const tavrix_test::CapturedLine& line : log_.lines()) result.push_back(line.function + ": " + line.text);
    log_.Clear();
    return result;
  }

  ScopedUserEnvironment user_;
  LogCapture log_;
};

TEST_F(UserIdTest, MarkerNameIsTheLoginName) {
  EXPECT_EQ(UidMarkerName(), ExpectedMarkerName());
  EXPECT_GT(UidMarkerName().size(), std::u16string(u"UICreated_").size());
}

// The file's content decides the id; with the marker present a bad file is
// never replaced.
TEST_F(UserIdTest, FileContentsWithTheMarkerPresent) {
  const std::string path = base::PathToUTF8(IdFile());
  const std::string marker_notice = std::string(kInternalFunction) + ": " + kMarkerNotice;
  const std::string incorrect = std::string(kReadFunction) + ": Incorrect User ID file content";
  struct Case {
    const char* label;
    std::string content;
    std::string id;
    std::vector<std::string> lines;
  } cases[] = {
      {"braced", "{ABC}", "ABC", {}},
      {"bare", "ABC", "ABC", {}},
      {"opening brace only", "{ABC", "{ABC", {}},
      {"closing brace only", "ABC}", "ABC}", {}},
      {"one pair removed", "{{ABC}}", "{ABC}", {}},
      {"kept byte for byte", " abc def\n", " abc def\n", {}},
      {"64 bytes", std::string(64, 'x'), std::string(64, 'x'), {}},
      {"64 bytes braced", "{" + std::string(62, 'y') + "}", std::string(62, 'y'), {}},
      {"65 bytes", std::string(65, 'x'), "", {incorrect, marker_notice}},
      {"66 bytes", std::string(66, 'x'), "", {std::string(kReadFunction) + ": Failed to read file " + path, marker_notice}},
      {"empty", "", "", {incorrect, marker_notice}},
  };
  PutMarker(kLowMarkerKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIdFile(c.content);
    Lines();
    EXPECT_EQ(GetUserId(), c.id);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(ReadIdFile(), c.content);
  }
}

TEST_F(UserIdTest, MarkerWithoutFileMeansNoIdForGood) {
  for (const char16_t* key : {kLowMarkerKey, kMarkerKey}) {
    ScopedUserEnvironment fresh;
    PutMarker(key);
    Lines();
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(GetUserId(), "");
      EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(kInternalFunction) + ": " + kMarkerNotice}));
    }
    EXPECT_FALSE(base::PathExists(fresh.config_home() / "Tavrix"));
  }
}

TEST_F(UserIdTest, FirstCallCreatesFileAndMarkerAndLaterCallsReuseTheId) {
  EXPECT_EQ(GetUserIdFilePath(false), IdFile());
  EXPECT_FALSE(base::PathExists(user_.config_home()));

  const std::string id = GetUserId();
  EXPECT_EQ(Lines(), std::vector<std::string>{});
  ASSERT_EQ(id.size(), 36u);
  const std::string stored = ReadIdFile();
  EXPECT_EQ(stored, "{" + id + "}");
  EXPECT_TRUE(IsBracedGuid(stored)) << stored;
  EXPECT_TRUE(MarkerIn(kLowMarkerKey));
  EXPECT_FALSE(MarkerIn(kMarkerKey));

  EXPECT_EQ(GetUserId(), id);
  EXPECT_EQ(ReadIdFile(), stored);
  EXPECT_EQ(Lines(), std::vector<std::string>{});

  // Another user profile gets another id.
  ScopedUserEnvironment other;
  const std::string other_id = GetUserId();
  EXPECT_EQ(other_id.size(), 36u);
  EXPECT_NE(other_id, id);
}

TEST_F(UserIdTest, ADamagedFileWithoutMarkerIsReplaced) {
  WriteIdFile(std::string(65, 'x'));
  Lines();
  const std::string id = GetUserId();
  EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(kReadFunction) + ": Incorrect User ID file content"}));
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(ReadIdFile(), "{" + id + "}");
  EXPECT_TRUE(MarkerIn(kLowMarkerKey));
}

TEST_F(UserIdTest, APathWithParentReferenceIsNotRead) {
  ScopedEnv config("XDG_CONFIG_HOME", (user_.dir() / "config" / ".." / "config").string());
  WriteIdFile("{ABC}");
  PutMarker(kLowMarkerKey);
  Lines();
  EXPECT_EQ(GetUserId(), "");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         std::string(kReadFunction) + ": Failed to read file " +
                             base::PathToUTF8(user_.dir() / "config" / ".." / "config" / "Tavrix" / "ui"),
                         std::string(kInternalFunction) + ": " + kMarkerNotice}));
}

TEST_F(UserIdTest, AMarkerThatCannotBeWrittenLeavesTheFileForTheNextCall) {
  ASSERT_TRUE(base::WriteFileAtomically(user_.dir() / "file", "x"));
  ScopedEnv blocked("TAVRIX_REGISTRY_ROOT", (user_.dir() / "file" / "registry").string());
  EXPECT_EQ(GetUserId(), "");
  std::vector<tavrix_test::CapturedLine> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, LOG_ERROR);
  EXPECT_EQ(lines[0].function, "corupdater::RememberUidIsCreated");
  EXPECT_TRUE(lines[0].text.starts_with("Can't open registry key: Software\\AppDataLow\\Tavrix - ")) << lines[0].text;
  EXPECT_EQ(lines[1].function, "corupdater::(anonymous namespace)::GenerateAndStoreUserId");
  EXPECT_EQ(lines[1].text, "Can't create 'UI created' entry");
  const std::string stored = ReadIdFile();
  EXPECT_TRUE(IsBracedGuid(stored)) << stored;
  log_.Clear();

  EXPECT_EQ("{" + GetUserId() + "}", stored);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(UserIdTest, FoldersThatCannotBeCreatedGiveNoId) {
  ASSERT_TRUE(base::WriteFileAtomically(user_.dir() / "file", "x"));
  ASSERT_TRUE(base::CreateDirectories(user_.dir() / "config2"));
  ASSERT_TRUE(base::WriteFileAtomically(user_.dir() / "config2" / "Tavrix", "a file where the folder belongs"));
  struct Case {
    const char* label;
    base::FilePath config_home;
    std::string line_start;
  } cases[] = {
      {"no application data folder", user_.dir() / "file" / "config",
       "corupdater::GetUserIdFilePath: Can't get path to AppData folder - "},
      {"no Tavrix folder", user_.dir() / "config2",
       "corupdater::GetUserIdFilePath: Can't create directory: " + base::PathToUTF8(user_.dir() / "config2" / "Tavrix") +
           " - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv config("XDG_CONFIG_HOME", c.config_home.string());
    Lines();
    EXPECT_EQ(GetUserId(), "");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line_start)) << lines[0];
    EXPECT_FALSE(UidMarkerExists());
  }
}

// Runs GetUserId in a process that reports the given Windows release.
TAVRIX_TEST_CHILD(UserIdOnRelease) { return GetUserId().size() == 36 ? 0 : 1; }

TEST_F(UserIdTest, BeforeVistaTheMarkerLivesInSoftwareTavrixOnly) {
  if (!platform::DevOverridesEnabled()) GTEST_SKIP() << "needs the development override";
  std::map<std::string, std::string> env = user_.ChildEnvironment();
  env["TAVRIX_DEV_WINDOWS_VERSION"] = "5.1.2600";

  // A marker in the low-integrity key is not looked for before Vista.
  PutMarker(kLowMarkerKey);
  auto child = tavrix_test::StartChild("UserIdOnRelease", {}, env);
  ASSERT_EQ(child.WaitForExit(), 0);
  EXPECT_TRUE(MarkerIn(kMarkerKey));
  EXPECT_TRUE(IsBracedGuid(ReadIdFile()));

  // Vista and later find that marker too.
  ASSERT_TRUE(base::DeleteFile(IdFile()));
  env["TAVRIX_DEV_WINDOWS_VERSION"] = "6.0.6002";
  child = tavrix_test::StartChild("UserIdOnRelease", {}, env);
  EXPECT_EQ(child.WaitForExit(), 1);
  EXPECT_FALSE(base::PathExists(IdFile()));
}

}  // namespace
}  // namespace corupdater
