#include "support/existing_install.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "base/strings.h"
#include "platform/registry.h"
#include "tests/support/scoped_environment.h"

namespace lite_installer {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryType;
using tavrix_test::ScopedUserEnvironment;

TEST(ParseVersionTest, AcceptsDottedDecimalWithoutLeadingZeroInTheFirstComponent) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: invalid
  } cases[] = {
      {"3.14.0.159", "3.14.0.159"},
      {"2.1", "2.1"},
      {"7", "7"},
      {"0", "0"},
      {"0.1", "0.1"},
      {"3.014", "3.14"},
      {"1.00", "1.0"},
      {"4294967295.4294967295", "4294967295.4294967295"},
      {"1.000000000000000000002", "1.2"},
      {"", nullptr},
      {"03.14", nullptr},
      {"00", nullptr},
      {"1..2", nullptr},
      {"1.2.", nullptr},
      {".1", nullptr},
      {"+1.2", nullptr},
      {"1.-2", nullptr},
      {" 1.2", nullptr},
      {"1.2 ", nullptr},
      {"1.a", nullptr},
      {"4294967296", nullptr},
      {"1.4294967296", nullptr},
      {"1,2", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<ProductVersion> version = ParseVersion(c.text);
    if (c.parsed) {
      ASSERT_TRUE(version.has_value()) << c.text;
      EXPECT_EQ(version->ToString(), c.parsed) << c.text;
    } else {
      EXPECT_FALSE(version.has_value()) << c.text;
    }
  }
}

TEST(ProductKeyPathTest, CompanyProductAndModeSuffix) {
  EXPECT_EQ(GetProductKeyPath(), u"Software\\Tavrix\\TavrixBrowser");
}

using Data = std::variant<std::u16string, uint32_t>;

class ExistingInstallTest : public testing::Test {
 protected:
  // Writes a product key value at the level, in the 32-bit view (or the
  // 64-bit one when asked).
  void Put(RegistryRoot root, std::u16string_view name, const Data& data, bool view64 = false) {
    RegistryKey key;
    ASSERT_EQ(key.Create(root, GetProductKeyPath(),
                         platform::kRegKeyWrite | (view64 ? platform::kRegKeyWow64_64Key : platform::kRegKeyWow64_32Key)),
              RegistryStatus::kOk);
    if (const auto* text = std::get_if<std::u16string>(&data)) {
      ASSERT_EQ(key.WriteValue(name, *text), RegistryStatus::kOk);
    } else {
      ASSERT_EQ(key.WriteValue(name, std::get<uint32_t>(data)), RegistryStatus::kOk);
    }
  }

  // Creates <dir>/<label>/app/<version>/Installer and returns the app dir;
  // *setup is the setup program's path.
  base::FilePath MakeInstallation(const std::string& label, std::u16string* setup) {
    base::FilePath app = user_.dir() / label / "app";
    base::FilePath installer = app / "3.14.0.159" / "Installer";
    EXPECT_TRUE(base::CreateDirectories(installer));
    *setup = base::PathToUTF16(installer / "setup");
    return app;
  }

  // A complete installation at the level.
  void Install(bool system_level) {
    RegistryRoot root = system_level ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
    std::u16string setup;
    MakeInstallation(system_level ? "system" : "user", &setup);
    Put(root, u"pv", std::u16string(u"3.14.0.159"));
    Put(root, u"UninstallString", setup);
  }

  ScopedUserEnvironment user_;
};

TEST_F(ExistingInstallTest, VersionAndSetupPathDecide) {
  struct Case {
    const char* label;
    std::optional<Data> tpv;
    std::optional<Data> pv;
    // nullopt: the setup path of a real installation; else this text.
    std::optional<std::u16string> uninstall;
    bool found;
  } cases[] = {
      {"tpv preferred over an invalid pv", u"3.14.0.159", u"03.14", std::nullopt, true},
      {"a non-empty invalid tpv is not replaced by pv", u"03.14", u"3.14", std::nullopt, false},
      {"empty tpv falls back to pv", u"", u"2.1", std::nullopt, true},
      {"missing tpv falls back to pv", std::nullopt, u"2.1", std::nullopt, true},
      {"unreadable tpv falls back to pv", uint32_t{3}, u"2.1", std::nullopt, true},
      {"no version at all", std::nullopt, std::nullopt, std::nullopt, false},
      {"empty pv", std::nullopt, u"", std::nullopt, false},
      {"pv with leading zero", std::nullopt, u"03.14", std::nullopt, false},
      {"pv 3.014 is valid", std::nullopt, u"3.014", std::nullopt, true},
      {"pv 1..2", std::nullopt, u"1..2", std::nullopt, false},
      {"pv 1.2.", std::nullopt, u"1.2.", std::nullopt, false},
      {"pv +1.2", std::nullopt, u"+1.2", std::nullopt, false},
      {"pv as a number", std::nullopt, uint32_t{3}, std::nullopt, false},
      {"empty setup path", u"3.14", std::nullopt, u"", false},
      {"relative setup path", u"3.14", std::nullopt, u"app/3.14.0.159/Installer/setup", false},
      {"setup path three levels below the root", u"3.14", std::nullopt, u"/tavrix-nowhere/Installer/setup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedUserEnvironment fresh;
    for (bool system_level : {false, true}) {
      RegistryRoot root = system_level ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
      std::u16string setup;
      base::FilePath app = MakeInstallation(system_level ? "s" : "u", &setup);
      if (c.tpv) Put(root, u"tpv", *c.tpv);
      if (c.pv) Put(root, u"pv", *c.pv);
      Put(root, u"UninstallString", c.uninstall.value_or(setup));
      EXPECT_EQ(FindExistingInstallDir(system_level), c.found ? app : base::FilePath()) << system_level;
    }
  }
}

TEST_F(ExistingInstallTest, SetupPathMustLeadToAnExistingApplicationDirectory) {
  std::u16string setup;
  base::FilePath app = MakeInstallation("user", &setup);
  Put(RegistryRoot::kCurrentUser, u"tpv", std::u16string(u"3.14.0.159"));
  struct Case {
    const char* label;
    std::u16string uninstall;
    bool found;
  } cases[] = {
      {"plain", setup, true},
      {"trailing separator", setup + u"/", true},
      {"quoted", u"\"" + setup + u"\"", false},
      {"parent reference", base::PathToUTF16(app / "x" / ".." / "3.14.0.159" / "Installer" / "setup"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put(RegistryRoot::kCurrentUser, u"UninstallString", c.uninstall);
    EXPECT_EQ(FindExistingInstallDir(false), c.found ? app : base::FilePath());
  }
  // The application directory is deleted: no installation any more.
  Put(RegistryRoot::kCurrentUser, u"UninstallString", setup);
  ASSERT_TRUE(base::DeletePathRecursively(app));
  EXPECT_EQ(FindExistingInstallDir(false), base::FilePath());
}

TEST_F(ExistingInstallTest, LevelsAndViewsAreApart) {
  Install(/*system_level=*/false);
  EXPECT_FALSE(FindExistingInstallDir(false).empty());
  EXPECT_TRUE(FindExistingInstallDir(true).empty());

  // An installation recorded only in the 64-bit view is not seen.
  ScopedUserEnvironment fresh;
  std::u16string setup;
  MakeInstallation("64", &setup);
  Put(RegistryRoot::kLocalMachine, u"pv", std::u16string(u"1.0"), /*view64=*/true);
  Put(RegistryRoot::kLocalMachine, u"UninstallString", setup, /*view64=*/true);
  EXPECT_TRUE(FindExistingInstallDir(true).empty());
}

TEST_F(ExistingInstallTest, CorporateMarkIsExactlyTrueInTheMachineKey) {
  struct Case {
    const char* label;
    RegistryRoot root;
    Data value;
    bool view64;
    bool marked;
  } cases[] = {
      {"true", RegistryRoot::kLocalMachine, u"true", false, true},
      {"capitals", RegistryRoot::kLocalMachine, u"TRUE", false, false},
      {"trailing blank", RegistryRoot::kLocalMachine, u"true ", false, false},
      {"one", RegistryRoot::kLocalMachine, u"1", false, false},
      {"empty", RegistryRoot::kLocalMachine, u"", false, false},
      {"a number", RegistryRoot::kLocalMachine, uint32_t{1}, false, false},
      {"user key only", RegistryRoot::kCurrentUser, u"true", false, false},
      {"64-bit view only", RegistryRoot::kLocalMachine, u"true", true, false},
  };
  EXPECT_FALSE(IsCorporateMarked());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedUserEnvironment fresh;
    Put(c.root, u"corporate", c.value, c.view64);
    EXPECT_EQ(IsCorporateMarked(), c.marked);
  }
}

TEST_F(ExistingInstallTest, ExistingInstallState) {
  struct Case {
    bool user_install;
    bool system_install;
    bool corporate;
    bool non_corporate_install;
    bool corporate_system_install;
    const char* state;
  } cases[] = {
      {false, false, false, false, false, "none"},
      {true, false, false, true, false, "user"},
      {false, true, false, true, false, "user"},
      {true, true, false, true, false, "user"},
      {true, false, true, false, false, "none"},
      {false, true, true, false, true, "corporate"},
      {true, true, true, false, true, "corporate"},
      {false, false, true, false, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "user " << c.user_install << " system " << c.system_install << " corporate "
                                    << c.corporate);
    ScopedUserEnvironment fresh;
    if (c.user_install) Install(false);
    if (c.system_install) Install(true);
    if (c.corporate) Put(RegistryRoot::kLocalMachine, u"corporate", std::u16string(u"true"));
    EXPECT_EQ(HasNonCorporateInstall(), c.non_corporate_install);
    EXPECT_EQ(HasCorporateSystemInstall(), c.corporate_system_install);
    EXPECT_STREQ(ExistingInstallStateName(DetectExistingInstallState()), c.state);
  }
}

TEST_F(ExistingInstallTest, DetectionNeverWrites) {
  EXPECT_EQ(DetectExistingInstallState(), ExistingInstallState::kNone);
  EXPECT_FALSE(base::PathExists(user_.registry_root()));
}

}  // namespace
}  // namespace lite_installer
