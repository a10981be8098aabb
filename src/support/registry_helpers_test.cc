#include "support/registry_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/registry.h"
#include "support/logging.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryType;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;

constexpr char kPath[] = "HKEY_CURRENT_USER\\Software\\Tavrix\\TavrixBrowser\\";

std::u16string U16(const std::string& text) { return base::UTF8ToUTF16(text); }

// Writes a value of any type into the product key (32-bit view) directly.
void PutProductValue(std::u16string_view name, std::u16string_view text, RegistryType type) {
  RegistryKey key;
  ASSERT_EQ(key.Create(RegistryRoot::kCurrentUser, kProductRegistryKey,
                       platform::kRegKeyWrite | platform::kRegKeyWow64_32Key),
            RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(name, text, type), RegistryStatus::kOk);
}

class ProductValueTest : public testing::Test {
 protected:
  // The one INFO line the last helper call wrote, as "function: text".
  std::string LastLine() {
    std::vector<tavrix_test::CapturedLine> lines = log_.lines();
    if (lines.size() != 1) return "expected one line, got " + std::to_string(lines.size());
    log_.Clear();
    EXPECT_EQ(lines[0].severity, corupdater::LOG_INFO);
    return lines[0].function + ": " + lines[0].text;
  }

  ScopedUserEnvironment user_;
  LogCapture log_;
};

TEST_F(ProductValueTest, StoreReadRemoveRoundTripWithTheirLogLines) {
  EXPECT_EQ(RegistryKey().Open(RegistryRoot::kCurrentUser, kProductRegistryKey, platform::kRegKeyRead |
                                                                                  platform::kRegKeyWow64_32Key),
            RegistryStatus::kNotFound);

  EXPECT_TRUE(StoreProductValue(u"brand", u"tavrix"));
  EXPECT_EQ(LastLine(), std::string("installer::StoreValueInRegistry: Stored ") + kPath + "brand = tavrix");

  EXPECT_EQ(ReadProductValue(u"brand"), u"tavrix");
  EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: Read ") + kPath + "brand which is \"tavrix\"");

  EXPECT_TRUE(RemoveProductValue(u"brand"));
  EXPECT_EQ(LastLine(), std::string("installer::RemoveValueFromRegistry: Removed ") + kPath + "brand");

  EXPECT_EQ(ReadProductValue(u"brand"), u"");
  EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: No value to read: ") + kPath + "brand");

  EXPECT_FALSE(RemoveProductValue(u"brand"));
  EXPECT_EQ(LastLine(), std::string("installer::RemoveValueFromRegistry: No value to remove: ") + kPath + "brand");
}

TEST_F(ProductValueTest, WritesRegSzInThe32BitViewOnly) {
  ASSERT_TRUE(StoreProductValue(u"lang", u"ru \u0444"));
  RegistryKey key;
  ASSERT_EQ(key.Open(RegistryRoot::kCurrentUser, kProductRegistryKey, platform::kRegKeyRead),
            RegistryStatus::kOk);
  RegistryType type = RegistryType::kNone;
  std::u16string text;
  ASSERT_EQ(key.QueryValue(u"LANG", &type, &text), RegistryStatus::kOk);
  EXPECT_EQ(type, RegistryType::kString);
  EXPECT_EQ(text, u"ru \u0444");
  // The logged value is UTF-8.
  EXPECT_EQ(log_.texts().back(), std::string("Stored ") + kPath + "lang = ru \xD1\x84");

  EXPECT_EQ(key.Open(RegistryRoot::kCurrentUser, kProductRegistryKey,
                     platform::kRegKeyRead | platform::kRegKeyWow64_64Key),
            RegistryStatus::kNotFound);
  ASSERT_EQ(key.Create(RegistryRoot::kCurrentUser, kProductRegistryKey,
                       platform::kRegKeyWrite | platform::kRegKeyWow64_64Key),
            RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"only64", u"x"), RegistryStatus::kOk);
  log_.Clear();
  EXPECT_EQ(ReadProductValue(u"only64"), u"");
  EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: No value to read: ") + kPath + "only64");
}

TEST_F(ProductValueTest, ReadAcceptsOnlyStringsOfAtMost1023Characters) {
  ScopedEnv dir("TAVRIX_HELPER_TEST_DIR", "/home/user");
  ScopedEnv hundred("TAVRIX_HT", std::string(100, 'd'));
  ScopedEnv empty("TAVRIX_HE", "");
  const std::u16string max(kMaxRegistryValueChars, u'a');
  const std::u16string d100(100, u'd');
  struct Case {
    const char* name;
    std::u16string stored;
    RegistryType type;
    std::u16string expected;  // empty: the read fails with "Failed to read"
  } cases[] = {
      {"max", max, RegistryType::kString, max},
      {"over", max + u"a", RegistryType::kString, u""},
      {"expand", u"%TAVRIX_HELPER_TEST_DIR%/x", RegistryType::kExpandString, u"/home/user/x"},
      // The expanded text must fit as well: 1,023 characters pass, 1,024 do not.
      {"expand_max", u"%TAVRIX_HT%" + std::u16string(kMaxRegistryValueChars - 100, u'b'),
       RegistryType::kExpandString, d100 + std::u16string(kMaxRegistryValueChars - 100, u'b')},
      {"expand_over", u"%TAVRIX_HT%" + std::u16string(kMaxRegistryValueChars - 99, u'b'),
       RegistryType::kExpandString, u""},
      // So must the stored text, even when it would shrink.
      {"expand_stored_over", u"%TAVRIX_HE%" + std::u16string(kMaxRegistryValueChars - 10, u'b'),
       RegistryType::kExpandString, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutProductValue(U16(c.name), c.stored, c.type);
    log_.Clear();
    std::u16string value = u"untouched";
    bool ok = ReadValueFromRegistry(kProductRegistryKey, U16(c.name), &value);
    EXPECT_EQ(ok, !c.expected.empty());
    if (ok) {
      EXPECT_EQ(value, c.expected);
      EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: Read ") + kPath + c.name + " which is \"" +
                                base::UTF16ToUTF8(c.expected) + "\"");
    } else {
      EXPECT_EQ(value, u"untouched");
      EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: Failed to read ") + kPath + c.name);
    }
  }
  // Storing has no such limit; the value is kept whole.
  EXPECT_TRUE(StoreProductValue(u"long", max + max));
  log_.Clear();
  EXPECT_EQ(ReadProductValue(u"long"), u"");
}

TEST_F(ProductValueTest, ADwordReadsAsAFailure) {
  RegistryKey key;
  ASSERT_EQ(key.Create(RegistryRoot::kCurrentUser, kProductRegistryKey,
                       platform::kRegKeyWrite | platform::kRegKeyWow64_32Key),
            RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"install_stat", uint32_t{1}), RegistryStatus::kOk);
  EXPECT_EQ(ReadProductValue(u"install_stat"), u"");
  EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: Failed to read ") + kPath + "install_stat");
  // Storing a string replaces it.
  EXPECT_TRUE(StoreProductValue(u"install_stat", u"2"));
  log_.Clear();
  EXPECT_EQ(ReadProductValue(u"install_stat"), u"2");
}

TEST_F(ProductValueTest, OtherKeysAndAMissingKey) {
  const std::u16string key = u"Software\\Tavrix\\Other";
  EXPECT_FALSE(ReadValueFromRegistry(key, u"v", nullptr));
  EXPECT_EQ(LastLine(), "installer::ReadValueFromRegistry: Failed to read HKEY_CURRENT_USER\\Software\\Tavrix\\Other\\v");
  // Removing from a key that does not exist creates it empty.
  EXPECT_FALSE(RemoveValueFromRegistry(key, u"v"));
  EXPECT_EQ(LastLine(),
            "installer::RemoveValueFromRegistry: No value to remove: HKEY_CURRENT_USER\\Software\\Tavrix\\Other\\v");
  EXPECT_EQ(RegistryKey().Open(RegistryRoot::kCurrentUser, key, platform::kRegKeyRead | platform::kRegKeyWow64_32Key),
            RegistryStatus::kOk);
  EXPECT_TRUE(StoreValueInRegistry(key, u"v", u""));
  EXPECT_EQ(LastLine(), "installer::StoreValueInRegistry: Stored HKEY_CURRENT_USER\\Software\\Tavrix\\Other\\v = ");
  std::u16string value = u"x";
  EXPECT_TRUE(ReadValueFromRegistry(key, u"v", &value));
  EXPECT_EQ(value, u"");
}

TEST_F(ProductValueTest, AnUnusableStoreFailsWithTheFailureLines) {
  ASSERT_TRUE(base::WriteFileAtomically(user_.dir() / "file", "x"));
  ScopedEnv blocked("TAVRIX_REGISTRY_ROOT", (user_.dir() / "file" / "registry").string());
  EXPECT_FALSE(StoreProductValue(u"brand", u"b"));
  EXPECT_EQ(LastLine(), std::string("installer::StoreValueInRegistry: Failed to store ") + kPath + "brand = b");
  EXPECT_EQ(ReadProductValue(u"brand"), u"");
  EXPECT_EQ(LastLine(), std::string("installer::ReadValueFromRegistry: Failed to read ") + kPath + "brand");
  EXPECT_FALSE(RemoveProductValue(u"brand"));
  EXPECT_EQ(LastLine(), std::string("installer::RemoveValueFromRegistry: Failed to remove ") + kPath + "brand");
}

TEST_F(ProductValueTest, ReadFilePathKeepsOnlyExistingPaths) {
  const base::FilePath file = user_.dir() / "BrandFile";
  ASSERT_TRUE(base::WriteFileAtomically(file, "{}"));
  const std::u16string file_text = base::PathToUTF16(file);
  const std::u16string dir_text = base::PathToUTF16(user_.dir());
  ASSERT_TRUE(StoreProductValue(u"BrandFile", file_text));
  ASSERT_TRUE(StoreProductValue(u"InstallerData", dir_text));
  ASSERT_TRUE(StoreProductValue(u"PartnerFile", file_text + u".gone"));
  struct Case {
    const char* name;
    std::u16string expected;
  } cases[] = {{"BrandFile", file_text}, {"InstallerData", dir_text}, {"PartnerFile", u""}, {"ClidsFile", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    EXPECT_EQ(ReadFilePathFromRegistry(U16(c.name)), c.expected);
    std::vector<tavrix_test::CapturedLine> lines = log_.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().function, "installer::ReadFilePathFromRegistry");
    EXPECT_EQ(lines.back().text, std::string("Read ") + kPath + c.name + " which is \"" +
                                     base::UTF16ToUTF8(c.expected) + "\"");
  }
  // The file is deleted later: the same value now reads as empty.
  ASSERT_TRUE(base::DeleteFile(file));
  EXPECT_EQ(ReadFilePathFromRegistry(u"BrandFile"), u"");
  EXPECT_EQ(log_.texts().back(), std::string("Read ") + kPath + "BrandFile which is \"\"");
}

// Several installer processes hand values over at the same time: each stores
// many values of its own and repeatedly reads, changes and stores a counter
// of its own, while the others do the same.
constexpr int kWriterValues = 120;
constexpr int kWriterRounds = 40;

TAVRIX_TEST_CHILD(ProductValueWriter) {
  if (args.size() != 1) return 2;
  const std::string id = args[0];
  const std::u16string counter = U16("counter_" + id);
  if (!StoreProductValue(counter, u"0")) return 3;
  for (int i = 0; i < kWriterValues; ++i) {
    const std::string name = "value_" + id + "_" + std::to_string(i);
    if (!StoreProductValue(U16(name), U16("data " + name))) return 4;
    if (i % (kWriterValues / kWriterRounds) == 0) {
      std::optional<int64_t> count = base::StringToInt64(ReadProductValue(counter));
      if (!count) return 5;
      if (!StoreProductValue(counter, U16(std::to_string(*count + 1)))) return 6;
    }
    if (ReadProductValue(U16(name)) != U16("data " + name)) return 7;
  }
  return 0;
}

TEST_F(ProductValueTest, SeveralProcessesStoreAndReadAtOnceWithoutLosingAWrite) {
  constexpr int kProcesses = 5;
  std::vector<platform::Process> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(
        tavrix_test::StartChild("ProductValueWriter", {std::to_string(p)}, user_.ChildEnvironment()));
    ASSERT_TRUE(children.back().IsValid());
  }
  for (platform::Process& child : children) EXPECT_EQ(child.WaitForExit(), 0);

  for (int p = 0; p < kProcesses; ++p) {
    const std::string id = std::to_string(p);
    EXPECT_EQ(ReadProductValue(U16("counter_" + id)), U16(std::to_string(kWriterRounds))) << id;
    for (int i = 0; i < kWriterValues; ++i) {
      const std::string name = "value_" + id + "_" + std::to_string(i);
      ASSERT_EQ(ReadProductValue(U16(name)), U16("data " + name));
    }
  }
}

}  // namespace
}  // namespace installer
