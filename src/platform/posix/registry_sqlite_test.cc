/*
 * Tests for the SQLite-backed registry, driven through RegistryKey and checked against both the
 * returned statuses and the raw rows a person would see with the sqlite3 shell. Each
 * RegistryStoreTest points TAVRIX_REGISTRY_ROOT at a fresh temporary directory, so both roots'
 * stores live under dir/reg and start absent. The tests cover case folding, the two views, value
 * types, expansion, missing and deleted keys, rights, a moved or removed store, threads sharing
 * one connection, and a child process that reads a store it cannot write. The last test checks
 * where each root's file goes with and without the override.
 */
#include "platform/registry.h"

#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::ScopedEnvironment;

constexpr RegistryRoot kHKCU = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kHKLM = RegistryRoot::kLocalMachine;
// Read and write rights together, enough for every operation on an open key.
constexpr uint32_t kAll = kRegKeyRead | kRegKeyWrite;

// Every test gets its own empty store.
class RegistryStoreTest : public testing::Test {
 protected:
  // dir_ is declared before root_env_, so it is already built when its path is used here; in
  // reverse, the variable is restored before the directory goes. The reg subdirectory does not
  // exist yet, so the first write creates it.
  RegistryStoreTest() : root_env_("TAVRIX_REGISTRY_ROOT", (dir_.path() / "reg").string()) {}

  base::FilePath StorePath(RegistryRoot root) const {
    // Mirrors the override branch of GetRegistryHivePath, so the tests can find the files the code
    // under test uses.
    return dir_.path() / "reg" / (root == kHKLM ? "hklm.sqlite" : "hkcu.sqlite");
  }

  // Rows of the inspection view, as a person would query them with the
  // sqlite3 shell: "view|key_path|value_name|type|data".
  std::vector<std::string> InspectStore(RegistryRoot root) const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Opened read-only, so inspecting never creates a store. A failed open can still hand back a
    // handle, which is why it is closed before returning no rows.
    if (sqlite3_open_v2(StorePath(root).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // Before the schema exists, prepare fails and statement stays null, so the loop is skipped and
    // no rows come back.
    sqlite3_prepare_v2(db, "SELECT view, key_path, value_name, type, data FROM registry ORDER BY 1, 2, 3", -1,
                       &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < 5; ++column) {
        if (column) row += '|';
        const unsigned char* text = sqlite3_column_text(statement, column);
        // SQL NULLs come out empty; a DWORD comes out as its decimal digits and the type as the
        // view's name for it, such as REG_SZ.
        row += text ? reinterpret_cast<const char*>(text) : "";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  tavrix_test::ScopedTempDir dir_;
  ScopedEnvironment root_env_;
};

TEST_F(RegistryStoreTest, KeyPathsAndValueNamesCompareCaseInsensitivelyAndKeepTheirFirstCase) {
  RegistryKey writer;
  ASSERT_EQ(writer.Create(kHKCU, u"Software\\Tavrix\\TavrixBrowser", kAll), RegistryStatus::kOk);
  ASSERT_EQ(writer.WriteValue(u"BrandFile", u"first"), RegistryStatus::kOk);

  RegistryKey other_case;
  // Each parent is found by its folded path and its stored spelling is reused, so the new key is
  // stored as Software\Tavrix\TavrixBrowser\Sub.
  ASSERT_EQ(other_case.Create(kHKCU, u"SOFTWARE\\tavrix\\TAVRIXBROWSER\\Sub", kAll), RegistryStatus::kOk);
  ASSERT_EQ(other_case.Open(kHKCU, u"software\\TAVRIX\\tavrixbrowser", kAll), RegistryStatus::kOk);
  std::u16string value;
  EXPECT_EQ(other_case.ReadValue(u"BRANDFILE", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"first");
  // Writing under another case replaces the one value, keeping its name.
  ASSERT_EQ(other_case.WriteValue(u"brandfile", u"second"), RegistryStatus::kOk);
  EXPECT_EQ(writer.ReadValue(u"BrandFile", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"second");

  // The view is an inner join, so keys without values, such as Software or Sub, give no row; the
  // upsert changed only type and data, so the name is still BrandFile.
  EXPECT_EQ(InspectStore(kHKCU), (std::vector<std::string>{
                                     "32|Software\\Tavrix\\TavrixBrowser|BrandFile|REG_SZ|second",
                                 }));
  // Folding covers ASCII letters only.
  ASSERT_EQ(writer.WriteValue(u"\u00c4rger", u"upper"), RegistryStatus::kOk);
  // ToLowerASCII leaves the non-ASCII letter as it is, so the two names fold apart and the lookup
  // misses.
  EXPECT_EQ(writer.ReadValue(u"\u00e4rger", &value), RegistryStatus::kNotFound);
}

TEST_F(RegistryStoreTest, ViewsNeverShareKeysOrValues) {
  RegistryKey default_view, view32, view64;
  ASSERT_EQ(default_view.Create(kHKLM, u"Software\\Tavrix", kAll), RegistryStatus::kOk);
  ASSERT_EQ(default_view.WriteValue(u"pv", u"32-bit"), RegistryStatus::kOk);

  // The default view stored its rows with view 32; no row with view 64 exists yet.
  EXPECT_EQ(view64.Open(kHKLM, u"Software\\Tavrix", kAll | kRegKeyWow64_64Key), RegistryStatus::kNotFound);
  ASSERT_EQ(view64.Create(kHKLM, u"Software\\Tavrix", kAll | kRegKeyWow64_64Key), RegistryStatus::kOk);
  EXPECT_FALSE(view64.HasValue(u"pv"));
  ASSERT_EQ(view64.WriteValue(u"pv", u"64-bit"), RegistryStatus::kOk);

  // No view flag is the 32-bit view.
  ASSERT_EQ(view32.Open(kHKLM, u"Software\\Tavrix", kAll | kRegKeyWow64_32Key), RegistryStatus::kOk);
  std::u16string value;
  EXPECT_EQ(view32.ReadValue(u"pv", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"32-bit");
  EXPECT_EQ(view64.ReadValue(u"pv", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"64-bit");

  // Roots are apart as well.
  RegistryKey user;
  // Nothing has been written to HKCU, so there is no store file and Open reports kNotFound.
  EXPECT_EQ(user.Open(kHKCU, u"Software\\Tavrix", kAll), RegistryStatus::kNotFound);
  // Asking for both views fails in HasView, before any store is touched.
  EXPECT_EQ(view32.Open(kHKLM, u"Software", kAll | kRegKeyWow64_32Key | kRegKeyWow64_64Key),
            RegistryStatus::kInvalidParameter);
}

TEST_F(RegistryStoreTest, ValueTypesAndMismatches) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Types", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"sz", u"text"), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"expand", u"%HOME%", RegistryType::kExpandString), RegistryStatus::kOk);
  // Bound as the int64 4294967295 and cast back to uint32 on read, giving 0xFFFFFFFF again.
  ASSERT_EQ(key.WriteValue(u"dword", uint32_t{0xFFFFFFFFu}), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"empty", u""), RegistryStatus::kOk);
  // A string write accepts only the two string types; any other is refused before the store is
  // opened.
  EXPECT_EQ(key.WriteValue(u"bad", u"x", RegistryType::kDword), RegistryStatus::kInvalidParameter);

  struct Case {
    const char16_t* name;
    RegistryType type;
    RegistryStatus as_string;
    RegistryStatus as_dword;
  } cases[] = {
      {u"sz", RegistryType::kString, RegistryStatus::kOk, RegistryStatus::kWrongType},
      {u"expand", RegistryType::kExpandString, RegistryStatus::kOk, RegistryStatus::kWrongType},
      {u"dword", RegistryType::kDword, RegistryStatus::kWrongType, RegistryStatus::kOk},
      {u"empty", RegistryType::kString, RegistryStatus::kOk, RegistryStatus::kWrongType},
      {u"missing", RegistryType::kNone, RegistryStatus::kNotFound, RegistryStatus::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.name));
    RegistryType type = RegistryType::kNone;
    EXPECT_EQ(key.QueryValue(c.name, &type), c.type == RegistryType::kNone ? RegistryStatus::kNotFound
                                                                            : RegistryStatus::kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(key.HasValue(c.name), c.type != RegistryType::kNone);
    std::u16string text = u"untouched";
    EXPECT_EQ(key.ReadValue(c.name, &text), c.as_string);
    // ReadValue assigns the output only on success.
    if (c.as_string != RegistryStatus::kOk) {
      EXPECT_EQ(text, u"untouched");
    }
    uint32_t number = 7;
    EXPECT_EQ(key.ReadValueDW(c.name, &number), c.as_dword);
  }
  uint32_t number = 0;
  ASSERT_EQ(key.ReadValueDW(u"dword", &number), RegistryStatus::kOk);
  EXPECT_EQ(number, 0xFFFFFFFFu);

  // Rewriting with another type replaces the type.
  ASSERT_EQ(key.WriteValue(u"sz", uint32_t{5}), RegistryStatus::kOk);
  ASSERT_EQ(key.ReadValueDW(u"sz", &number), RegistryStatus::kOk);
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(key.ReadValue(u"sz", nullptr), RegistryStatus::kWrongType);
}

TEST_F(RegistryStoreTest, ExpandStringExpandsOnReadOnly) {
  ScopedEnvironment known("TAVRIX_REGISTRY_TEST_DIR", "/opt/tavrix");
  ScopedEnvironment unknown("TAVRIX_REGISTRY_TEST_UNSET", std::nullopt);
  // The set name is replaced, the unset one is kept with its percent signs, and the last percent
  // has no partner, so the rest is copied as it stands.
  const std::u16string stored = u"%TAVRIX_REGISTRY_TEST_DIR%\\bin;%TAVRIX_REGISTRY_TEST_UNSET%;100%";
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Expand", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"expand", stored, RegistryType::kExpandString), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"plain", stored), RegistryStatus::kOk);

  std::u16string value;
  ASSERT_EQ(key.ReadValue(u"expand", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"/opt/tavrix\\bin;%TAVRIX_REGISTRY_TEST_UNSET%;100%");
  ASSERT_EQ(key.ReadValue(u"plain", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, stored);
  std::u16string raw;
  ASSERT_EQ(key.QueryValue(u"expand", nullptr, &raw), RegistryStatus::kOk);
  EXPECT_EQ(raw, stored);

  // The size limit applies to the stored and to the expanded text.
  EXPECT_EQ(key.ReadValue(u"expand", &value, stored.size() - 1), RegistryStatus::kMoreData);
  ScopedEnvironment long_value("TAVRIX_RT_LONG", "/a/rather/long/directory");  // 24 characters
  ASSERT_EQ(key.WriteValue(u"grows", u"%TAVRIX_RT_LONG%", RegistryType::kExpandString), RegistryStatus::kOk);
  // The stored "%TAVRIX_RT_LONG%" is 16 characters and passes; the expanded 24 characters pass a
  // limit of 24 and fail 23 in the second check.
  EXPECT_EQ(key.ReadValue(u"grows", &value, 24), RegistryStatus::kOk);
  EXPECT_EQ(value, u"/a/rather/long/directory");
  EXPECT_EQ(key.ReadValue(u"grows", &value, 23), RegistryStatus::kMoreData);
}

TEST(ExpandEnvironmentReferencesTest, ReplacesOnlyKnownNames) {
  ScopedEnvironment a("TAVRIX_EXPAND_A", "x");
  // A set but empty variable still has a non-null value, so its reference is replaced by nothing.
  ScopedEnvironment empty("TAVRIX_EXPAND_EMPTY", "");
  ScopedEnvironment unset("TAVRIX_EXPAND_UNSET", std::nullopt);
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"%TAVRIX_EXPAND_A%", u"x"},
      {u"[%TAVRIX_EXPAND_A%%TAVRIX_EXPAND_A%]", u"[xx]"},
      {u"%TAVRIX_EXPAND_EMPTY%|", u"|"},
      {u"%TAVRIX_EXPAND_UNSET%", u"%TAVRIX_EXPAND_UNSET%"},
      {u"%TAVRIX_EXPAND_UNSET%TAVRIX_EXPAND_A%", u"%TAVRIX_EXPAND_UNSET%TAVRIX_EXPAND_A%"},
      {u"%%", u"%%"},
      {u"50% off", u"50% off"},
      {u"%TAVRIX_EXPAND_A", u"%TAVRIX_EXPAND_A"},
      {u"%tavrix_expand_a%", u"%tavrix_expand_a%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandEnvironmentReferences(c.in), c.out) << base::UTF16ToUTF8(c.in);
  }
}

TEST_F(RegistryStoreTest, MissingKeysAndValuesAndTheStoreIsNotCreatedByReading) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kHKCU, u"Software\\Missing", kRegKeyRead), RegistryStatus::kNotFound);
  // Fail copies the status into errno through RegistryStatusToSystemError.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(key.Valid());
  // Init calls Close first, so a failed Open leaves the handle invalid.
  EXPECT_EQ(key.ReadValue(u"x", nullptr), RegistryStatus::kInvalidHandle);
  // The root always opens, and holds nothing yet.
  ASSERT_EQ(key.Open(kHKLM, u"", kRegKeyRead), RegistryStatus::kOk);
  // A read on the root of a missing store keeps kNotFound; any other key would see kKeyDeleted.
  EXPECT_EQ(key.ReadValue(u"x", nullptr), RegistryStatus::kNotFound);
  EXPECT_FALSE(base::PathExists(StorePath(kHKCU)));
  EXPECT_FALSE(base::PathExists(StorePath(kHKLM)));

  ASSERT_EQ(key.Create(kHKCU, u"Software\\Present", kAll), RegistryStatus::kOk);
  EXPECT_TRUE(base::PathExists(StorePath(kHKCU)));
  EXPECT_EQ(key.ReadValue(u"absent", nullptr), RegistryStatus::kNotFound);
  EXPECT_EQ(key.ReadValueDW(u"absent", nullptr), RegistryStatus::kNotFound);
  // No row was removed (sqlite3_changes is 0), which is reported as kNotFound.
  EXPECT_EQ(key.DeleteValue(u"absent"), RegistryStatus::kNotFound);
  EXPECT_EQ(key.Open(kHKCU, u"Software\\Present\\Child", kRegKeyRead), RegistryStatus::kNotFound);
}

TEST_F(RegistryStoreTest, CreateMakesEveryParentAndRejectsMalformedPaths) {
  RegistryKey key;
  // CreateKeyChain inserts the root row, then A, A\B and A\B\C in turn.
  ASSERT_EQ(key.Create(kHKCU, u"A\\B\\C", kAll), RegistryStatus::kOk);
  for (const char16_t* path : {u"A", u"a\\b", u"A\\B\\C"}) {
    EXPECT_EQ(RegistryKey().Open(kHKCU, path, kRegKeyRead), RegistryStatus::kOk) << base::UTF16ToUTF8(path);
  }
  // ParseKeyPath rejects any empty component: leading, trailing, doubled or lone separators.
  for (const char16_t* path : {u"\\A", u"A\\", u"A\\\\B", u"\\"}) {
    EXPECT_EQ(RegistryKey().Create(kHKCU, path, kAll), RegistryStatus::kInvalidParameter)
        << base::UTF16ToUTF8(path);
  }
  // One component may hold up to kMaxKeyComponentChars (255) UTF-16 units.
  EXPECT_EQ(RegistryKey().Create(kHKCU, std::u16string(256, u'k'), kAll), RegistryStatus::kInvalidParameter);
  EXPECT_EQ(RegistryKey().Create(kHKCU, std::u16string(255, u'k'), kAll), RegistryStatus::kOk);
}

TEST_F(RegistryStoreTest, RightsOfTheOpenKeyAreEnforced) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Rights", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"v", u"1"), RegistryStatus::kOk);

  RegistryKey reader;
  ASSERT_EQ(reader.Open(kHKCU, u"Software\\Rights", kRegKeyRead), RegistryStatus::kOk);
  // The right is checked in KeyOperation before the store is connected.
  EXPECT_EQ(reader.WriteValue(u"v", u"2"), RegistryStatus::kAccessDenied);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(reader.DeleteValue(u"v"), RegistryStatus::kAccessDenied);

  RegistryKey setter;
  // Create on an existing key finds every row and inserts nothing; this handle holds only the set
  // right, so reading is refused.
  ASSERT_EQ(setter.Create(kHKCU, u"Software\\Rights", kRegKeySetValue), RegistryStatus::kOk);
  EXPECT_EQ(setter.ReadValue(u"v", nullptr), RegistryStatus::kAccessDenied);
  ASSERT_EQ(setter.WriteValue(u"v", u"2"), RegistryStatus::kOk);
  std::u16string value;
  ASSERT_EQ(reader.ReadValue(u"v", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"2");
}

TEST_F(RegistryStoreTest, DeleteValueAndDeleteKey) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Tavrix\\Sub\\Deep", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"deep", u"1"), RegistryStatus::kOk);
  RegistryKey sibling;  // a name that starts like the deleted key
  // DeleteKey matches descendants by prefix plus a backslash, so "software\tavrix\sub\" does not
  // match "software\tavrix\subother".
  ASSERT_EQ(sibling.Create(kHKCU, u"Software\\Tavrix\\SubOther", kAll), RegistryStatus::kOk);
  ASSERT_EQ(sibling.WriteValue(u"keep", u"1"), RegistryStatus::kOk);
  RegistryKey parent;
  ASSERT_EQ(parent.Open(kHKCU, u"Software\\Tavrix", kAll), RegistryStatus::kOk);
  ASSERT_EQ(parent.WriteValue(u"Value", u"1"), RegistryStatus::kOk);

  ASSERT_EQ(parent.DeleteValue(u"VALUE"), RegistryStatus::kOk);
  EXPECT_FALSE(parent.HasValue(u"Value"));
  EXPECT_EQ(parent.DeleteValue(u"Value"), RegistryStatus::kNotFound);

  // The target and everything below it go, values first and then keys, in one transaction.
  ASSERT_EQ(parent.DeleteKey(u"sub"), RegistryStatus::kOk);
  EXPECT_EQ(RegistryKey().Open(kHKCU, u"Software\\Tavrix\\Sub", kRegKeyRead), RegistryStatus::kNotFound);
  EXPECT_EQ(RegistryKey().Open(kHKCU, u"Software\\Tavrix\\Sub\\Deep", kRegKeyRead), RegistryStatus::kNotFound);
  EXPECT_TRUE(sibling.HasValue(u"keep"));
  // The target is gone and a named subkey was asked for, so kNotFound.
  EXPECT_EQ(parent.DeleteKey(u"Sub"), RegistryStatus::kNotFound);
  // A handle to a deleted key neither writes nor reads; creating it again
  // starts empty.
  EXPECT_EQ(key.WriteValue(u"deep", u"2"), RegistryStatus::kKeyDeleted);
  EXPECT_EQ(key.ReadValue(u"deep", nullptr), RegistryStatus::kKeyDeleted);
  // The rows are inserted again with new ids, and the old values were deleted with the key.
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Tavrix\\Sub\\Deep", kAll), RegistryStatus::kOk);
  EXPECT_FALSE(key.HasValue(u"deep"));

  // An empty subkey empties the key but keeps it.
  ASSERT_EQ(parent.WriteValue(u"Value", u"1"), RegistryStatus::kOk);
  // An empty subkey keeps the target row but deletes its own values and every key below it.
  ASSERT_EQ(parent.DeleteKey(u""), RegistryStatus::kOk);
  EXPECT_EQ(parent.Open(kHKCU, u"Software\\Tavrix", kAll), RegistryStatus::kOk);
  EXPECT_FALSE(parent.HasValue(u"Value"));
  EXPECT_EQ(RegistryKey().Open(kHKCU, u"Software\\Tavrix\\SubOther", kRegKeyRead), RegistryStatus::kNotFound);
  // Keys above the target are untouched.
  EXPECT_EQ(RegistryKey().Open(kHKCU, u"Software", kRegKeyRead), RegistryStatus::kOk);
}

TEST_F(RegistryStoreTest, FollowsTheStoreLocationAndSurvivesItsRemoval) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Moving", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"v", u"in first store"), RegistryStatus::kOk);
  {
    tavrix_test::ScopedTempDir second;
    // The hive path now differs from the cached one, so the connection is dropped; the new place
    // has no store, which a non-root key sees as kKeyDeleted.
    ScopedEnvironment moved("TAVRIX_REGISTRY_ROOT", second.path().string());
    EXPECT_EQ(key.ReadValue(u"v", nullptr), RegistryStatus::kKeyDeleted);
    EXPECT_EQ(RegistryKey().Open(kHKCU, u"Software\\Moving", kRegKeyRead), RegistryStatus::kNotFound);
  }
  std::u16string value;
  // The path matches again but the connection was dropped, so the first file is reopened.
  ASSERT_EQ(key.ReadValue(u"v", &value), RegistryStatus::kOk);
  EXPECT_EQ(value, u"in first store");

  // Someone removes the store while this process has it open: the next
  // write starts a new one instead of writing into the removed file.
  ASSERT_TRUE(base::DeletePathRecursively(dir_.path() / "reg"));
  // stat now fails, so the old connection is dropped instead of being used on the removed file.
  EXPECT_EQ(key.ReadValue(u"v", nullptr), RegistryStatus::kKeyDeleted);
  // For a write the missing directory and file are created again, giving a new inode to cache.
  ASSERT_EQ(key.Create(kHKCU, u"Software\\Moving", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"v", u"new store"), RegistryStatus::kOk);
  EXPECT_EQ(InspectStore(kHKCU), (std::vector<std::string>{"32|Software\\Moving|v|REG_SZ|new store"}));
}

TEST_F(RegistryStoreTest, AStoreThatCannotBeCreatedIsAnErrorNotACrash) {
  ASSERT_TRUE(base::WriteFileAtomically(dir_.path() / "file", "x"));
  // Creating the store's directory under a regular file fails with ENOTDIR, which is not an access
  // error and so becomes kIoError.
  ScopedEnvironment blocked("TAVRIX_REGISTRY_ROOT", (dir_.path() / "file" / "reg").string());
  RegistryKey key;
  RegistryStatus status = key.Create(kHKCU, u"Software\\X", kAll);
  EXPECT_EQ(status, RegistryStatus::kIoError) << RegistryStatusName(status);
  // stat fails with ENOTDIR, which a read treats as no store yet.
  EXPECT_EQ(key.Open(kHKCU, u"Software\\X", kRegKeyRead), RegistryStatus::kNotFound);
}

TEST_F(RegistryStoreTest, ThreadsOfOneProcessShareTheStore) {
  constexpr int kThreads = 6;
  constexpr int kValues = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own key; all of them share the one HKCU connection, taken in turn
    // under the hive's mutex.
    threads.emplace_back([t] {
      RegistryKey key;
      std::u16string path = u"Software\\Threads\\T" + base::UTF8ToUTF16(std::to_string(t));
      // A failure here only ends the thread; the reads below then report it.
      if (key.Create(kHKCU, path, kAll) != RegistryStatus::kOk) return;
      for (int i = 0; i < kValues; ++i) key.WriteValue(base::UTF8ToUTF16("v" + std::to_string(i)), uint32_t(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    RegistryKey key;
    ASSERT_EQ(key.Open(kHKCU, u"Software\\Threads\\T" + base::UTF8ToUTF16(std::to_string(t)), kRegKeyRead),
              RegistryStatus::kOk);
    for (int i = 0; i < kValues; ++i) {
      uint32_t value = 0;
      ASSERT_EQ(key.ReadValueDW(base::UTF8ToUTF16("v" + std::to_string(i)), &value), RegistryStatus::kOk);
      EXPECT_EQ(value, uint32_t(i));
    }
  }
}

// A reader without write access to the store (an ordinary user reading the
// machine-wide store that root wrote) reads everything and writes nothing.
TAVRIX_TEST_CHILD(RegistryReadOnlyReader) {
  // Run as root, the child switches to another user and group so the file modes bind it; the
  // nonzero codes tell which step failed.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  RegistryKey key;
  // The set right is asked for so that the later refusal comes from the store being read-only, not
  // from the handle's rights.
  if (key.Open(kHKLM, u"Software\\Tavrix\\TavrixBrowser", kRegKeyRead | kRegKeySetValue) != RegistryStatus::kOk) {
    return 11;
  }
  std::u16string value;
  if (key.ReadValue(u"pv", &value) != RegistryStatus::kOk || value != u"1.2.3.4") return 12;
  // The connection opened for reading was found read-only, so a write answers kAccessDenied.
  if (key.WriteValue(u"pv", u"9") != RegistryStatus::kAccessDenied) return 13;
  if (RegistryKey().Create(kHKLM, u"Software\\New", kRegKeyWrite) != RegistryStatus::kAccessDenied) return 14;
  return 0;
}

TEST_F(RegistryStoreTest, AReadOnlyStoreCanBeReadButNotWritten) {
  // Lets the other user reach the store through the temporary directory.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_TRUE(base::CreateDirectories(dir_.path() / "reg"));
  RegistryKey key;
  ASSERT_EQ(key.Create(kHKLM, u"Software\\Tavrix\\TavrixBrowser", kAll), RegistryStatus::kOk);
  ASSERT_EQ(key.WriteValue(u"pv", u"1.2.3.4"), RegistryStatus::kOk);
  {
    // Using another store closes this process's connection, as if the
    // writer had ended.
    tavrix_test::ScopedTempDir elsewhere;
    ScopedEnvironment moved("TAVRIX_REGISTRY_ROOT", elsewhere.path().string());
    // Moving away drops this process's writable connection; the WAL is kept on disk when it
    // closes, so the -wal and -shm files checked below still exist.
    EXPECT_EQ(key.ReadValue(u"pv", nullptr), RegistryStatus::kKeyDeleted);
  }
  // The read-only directory stops the child from creating or removing files next to the store.
  ASSERT_EQ(chmod((dir_.path() / "reg").c_str(), 0555), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    base::FilePath file = StorePath(kHKLM).string() + suffix;
    ASSERT_TRUE(base::PathExists(file)) << file;
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  }
  auto child = tavrix_test::StartChild("RegistryReadOnlyReader", {});
  EXPECT_EQ(child.WaitForExit(), 0);
  // Gives write permission back so the temporary directory can be removed.
  chmod((dir_.path() / "reg").c_str(), 0755);
}

TEST(RegistryHivePathTest, DocumentedLocations) {
  tavrix_test::ScopedTempDir dir;
  ScopedEnvironment data("XDG_DATA_HOME", (dir.path() / "data").string());
  {
    ScopedEnvironment root("TAVRIX_REGISTRY_ROOT", std::nullopt);
    // Without the override HKCU follows XDG_DATA_HOME and HKLM has a fixed place.
    EXPECT_EQ(GetRegistryHivePath(kHKCU), dir.path() / "data/tavrix/registry/hkcu.sqlite");
    EXPECT_EQ(GetRegistryHivePath(kHKLM), base::FilePath("/var/lib/tavrix/registry/hklm.sqlite"));
    ScopedEnvironment relative("XDG_DATA_HOME", "relative/dir");
    ScopedEnvironment home("HOME", (dir.path() / "home").string());
    // A relative XDG_DATA_HOME is not used; the user store falls back under HOME.
    EXPECT_EQ(GetRegistryHivePath(kHKCU), dir.path() / "home/.local/share/tavrix/registry/hkcu.sqlite");
  }
  ScopedEnvironment root("TAVRIX_REGISTRY_ROOT", (dir.path() / "override").string());
  EXPECT_EQ(GetRegistryHivePath(kHKCU), dir.path() / "override/hkcu.sqlite");
  // The override holds both roots' files side by side.
  EXPECT_EQ(GetRegistryHivePath(kHKLM), dir.path() / "override/hklm.sqlite");
}

}  // namespace
}  // namespace platform
