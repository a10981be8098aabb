/*
 * Tests AsyncInstallTasks, which reads distribution parameters and an optional brand package,
 * reserves fresh file names in the system temp directory for side downloads, starts the downloads
 * it has URLs for, and passes the reserved names to setup as switches. Each test builds the object
 * and calls WaitForTasks before checking task counts, appended switches, files left after
 * destruction, or the server configuration URL. Every origin points at a closed port, so all
 * downloads fail, which lets the tests check that a failure leaves no file behind. The last test
 * checks how Installer carries the tasks onto the setup command line.
 */
#include "pipeline/async_install_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "cmdline/command_line.h"
#include "config/distrib_info_params.h"
#include "tests/support/installer_fakes.h"
#include "tests/support/scoped_environment.h"

namespace {

using lite_installer::AsyncInstallTasks;

// Distribution parameters given by the test.
class FakeParams : public DistribInfoParams {
 public:
  explicit FakeParams(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  // Reports only whether the key is present when `value` is null; otherwise it also copies the
  // stored string out.
  bool GetValue(std::string_view key, std::string* value) const override {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return false;
    if (value) *value = it->second;
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

class AsyncInstallTasksTest : public ::testing::Test {
 protected:
  // Every side download goes to a closed loopback port: it fails at once.
  std::unique_ptr<BrandPackageInfo> Brand(const std::string& wallpapers_url = "") {
    // The object is left open so the wallpaper URL can be added inside an "install" object; the
    // closing brace is appended at the MakeBrand call.
    std::string json = R"({"brand_id": "br1", "partner_id": "pa1")";
    if (!wallpapers_url.empty()) json += R"(, "install": {"preloaded_wallpapers_url": ")" + wallpapers_url + "\"}";
    return tavrix_test::MakeBrand(environment_.temp_dir16(), json + "}");
  }
  base::FilePath SystemTemp() const { return environment_.temp_dir(); }

  // SystemTemp returns its temp_dir, and every reserved name is checked to sit directly in that
  // directory.
  tavrix_test::ScopedPipelineEnvironment environment_;
  // The three origin overrides last for the fixture's lifetime, so seed, configuration and
  // wallpaper requests all target the same closed port.
  tavrix_test::ScopedEnvironment api_{"TAVRIX_DEV_ORIGIN_API", "https://127.0.0.1:1/api"};
  tavrix_test::ScopedEnvironment api_regional_{"TAVRIX_DEV_ORIGIN_API_REGIONAL", "https://127.0.0.1:1/api"};
  tavrix_test::ScopedEnvironment download_{"TAVRIX_DEV_ORIGIN_DOWNLOAD", "https://127.0.0.1:1/download"};
};

// Which paths are reserved, which tasks are made and which switches setup
// receives, for each way the distribution parameters can ask.
TEST_F(AsyncInstallTasksTest, TheTaskTableDecidesPathsTasksAndSwitches) {
  struct Case {
    const char* name;
    std::optional<std::map<std::string, std::string>> params;  // nullopt: no parameters at all
    bool brand;
    std::string wallpapers_url;
    std::set<std::string> switches;
    // Number of downloads started, which can be lower than the number of switches: webntp and a
    // wallpaper experiment without a brand URL get a name but no download.
    size_t tasks;
  } cases[] = {
      {"no parameters: both seeds by default",
       std::nullopt,
       true,
       "",
       {"variations-update-path", "abt-update-path"},
       2},
      {"seeds off", std::map<std::string, std::string>{{"vup", "0"}, {"abtup", "2"}}, true, "", {}, 0},
      {"only exactly 1 switches a seed on",
       std::map<std::string, std::string>{{"vup", "1 "}, {"abtup", "01"}},
       true,
       "",
       {},
       0},
      {"webntp gets a name but no download",
       std::map<std::string, std::string>{{"vup", "0"}, {"abtup", "0"}, {"webntp", "1"}},
       true,
       "",
       {"webntp-path"},
       0},
      {"server configuration",
       std::map<std::string, std::string>{{"scup", "1"}},
       true,
       "",
       {"variations-update-path", "abt-update-path", "server-config-bundle-path"},
       3},
      {"wallpaper experiment without a brand URL: reserved, not fetched",
       std::map<std::string, std::string>{{"vup", "0"}, {"abtup", "0"}, {"pwexp", "exp7"}},
       true,
       "",
       {"preloaded-wallpaper-bundle-path"},
       0},
      {"wallpaper experiment with a brand URL",
       std::map<std::string, std::string>{{"vup", "0"}, {"abtup", "0"}, {"pwexp", "exp7"}},
       true,
       "https://download.tavrix.example/wallpapers/",
       {"preloaded-wallpaper-bundle-path"},
       1},
      {"an empty experiment is no experiment",
       std::map<std::string, std::string>{{"vup", "0"}, {"abtup", "0"}, {"pwexp", ""}},
       true,
       "https://download.tavrix.example/wallpapers/",
       {},
       0},
      {"everything",
       std::map<std::string, std::string>{{"webntp", "1"}, {"scup", "1"}, {"pwexp", "x"}},
       true,
       "https://download.tavrix.example/wallpapers/",
       {"variations-update-path", "abt-update-path", "webntp-path", "server-config-bundle-path",
        "preloaded-wallpaper-bundle-path"},
       4},
      {"without a brand the seeds have no URL",
       std::nullopt,
       false,
       "",
       {"variations-update-path", "abt-update-path"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a brand the seeds have no URL, so their names are still reserved but no task runs,
    // as the last case shows.
    std::unique_ptr<BrandPackageInfo> brand = c.brand ? Brand(c.wallpapers_url) : nullptr;
    std::optional<FakeParams> params;
    if (c.params) params.emplace(*c.params);
    // A null parameters pointer exercises the defaults, where both seeds are on.
    AsyncInstallTasks tasks(brand.get(), params ? &*params : nullptr);
    // Must come before the checks below so that no download is still running when its file is
    // looked for.
    tasks.WaitForTasks();
    EXPECT_EQ(tasks.task_count(), c.tasks);

    lite_installer::CommandLine command_line = lite_installer::CommandLine::FromArguments({u"setup.exe"});
    tasks.AppendSetupSwitches(&command_line);
    std::set<std::string> present;
    std::set<base::FilePath> names;
    // Only these five switches are inspected; `present` records which ones appeared so the whole
    // set can be compared with the case.
    for (const char* name : {"variations-update-path", "abt-update-path", "webntp-path", "server-config-bundle-path",
                             "preloaded-wallpaper-bundle-path"}) {
      if (!command_line.HasSwitch(name)) continue;
      present.insert(name);
      const base::FilePath path = base::PathFromUTF16(command_line.GetSwitchValueNative(name));
      // A fresh name in the system temp directory; nothing was downloaded
      // (every origin is closed), so no file is there.
      EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), SystemTemp())) << name;
      EXPECT_FALSE(base::PathExists(path)) << name;
      names.insert(path);
    }
    EXPECT_EQ(present, c.switches);
    // Two switches sharing one path would make `names` smaller than `present`.
    EXPECT_EQ(names.size(), present.size()) << "reserved names are unique";
  }
}

// Each id is added only when it is non-empty, brandID first, joined by & after a single ?; with
// both empty there is no query. Values are not escaped, so "b 1&x" keeps its space and its &.
TEST_F(AsyncInstallTasksTest, ServerConfigurationUrlHasOnlyTheGivenIds) {
  struct Case {
    std::string brand_id, partner_id, query;
  } cases[] = {
      {"", "", ""},
      {"b1", "", "?brandID=b1"},
      {"", "p1", "?partnerID=p1"},
      {"b1", "p1", "?brandID=b1&partnerID=p1"},
      {"b 1&x", "p/1", "?brandID=b 1&x&partnerID=p/1"},  // values go as they are
  };
  // Replaces the fixture's value of the same variable for this test so the expected base URL is
  // known.
  tavrix_test::ScopedEnvironment api("TAVRIX_DEV_ORIGIN_API", "https://api.test");
  for (const Case& c : cases) {
    EXPECT_EQ(AsyncInstallTasks::ServerConfigUrl(c.brand_id, c.partner_id),
              "https://api.test/configs/all_zip" + c.query);
  }
}

// The seed and server configuration files must be gone once AsyncInstallTasks is destroyed, while
// the webntp and wallpaper files must remain.
TEST_F(AsyncInstallTasksTest, DestructionDeletesTheSeedsAndTheConfigurationButKeepsTheRest) {
  auto brand = Brand();
  FakeParams params({{"webntp", "1"}, {"scup", "1"}, {"pwexp", "x"}});
  std::vector<std::pair<base::FilePath, bool>> files;  // path, kept
  {
    AsyncInstallTasks tasks(brand.get(), &params);
    tasks.WaitForTasks();
    for (const auto& [path, kept] : {std::pair{tasks.variations_path(), false},
                                     {tasks.abt_path(), false},
                                     {tasks.webntp_path(), true},
                                     {tasks.server_config_path(), false},
                                     {tasks.wallpaper_path(), true}}) {
      ASSERT_FALSE(path.empty());
      // What the browser's setup would have found or written there.
      ASSERT_TRUE(base::WriteFileAtomically(path, "data"));
      files.emplace_back(path, kept);
    }
  }
  // Checked after the inner scope has closed, so the destructor has already run.
  for (const auto& [path, kept] : files) EXPECT_EQ(base::PathExists(path), kept) << path;
}

// With scup, a wallpaper experiment and a brand URL, four downloads start and all of them fail.
TEST_F(AsyncInstallTasksTest, AFailedDownloadLeavesNoFileUnderTheReservedName) {
  auto brand = Brand("https://download.tavrix.example/wallpapers/");
  FakeParams params({{"scup", "1"}, {"pwexp", "x"}});
  AsyncInstallTasks tasks(brand.get(), &params);
  tasks.WaitForTasks();
  for (const base::FilePath& path :
       {tasks.variations_path(), tasks.abt_path(), tasks.server_config_path(), tasks.wallpaper_path()}) {
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(base::PathExists(path)) << path;
  }
  // No temporary download file is left behind either.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(SystemTemp(), ec)) {
    // rfind at position 0 tests for the "dl" prefix that DownloadToFile gives its temporary files;
    // none may remain.
    EXPECT_NE(entry.path().filename().string().rfind("dl", 0), 0u) << entry.path();
  }
}

}  // namespace

namespace {

// Passes run_tasks as the fourth base constructor argument, which decides whether tasks() exists,
// and exposes launch_browser_ so the test can set it.
class TasksInstaller : public Installer {
 public:
  explicit TasksInstaller(bool run_tasks) : Installer(nullptr, nullptr, nullptr, run_tasks) {}
  using Installer::launch_browser_;
};

// The installer owns the side downloads only when asked to; with them, a
// second setup run after a failed one does not launch the browser again.
TEST_F(AsyncInstallTasksTest, SetupCommandLineCarriesTheTasksOnlyWhenTheyExist) {
  for (bool run_tasks : {false, true}) {
    SCOPED_TRACE(run_tasks);
    TasksInstaller installer(run_tasks);
    EXPECT_EQ(installer.tasks() != nullptr, run_tasks);
    const lite_installer::CommandLine first = installer.BuildSetupCommandLine(base::FilePath("setup.arc"), true);
    EXPECT_EQ(first.HasSwitch("variations-update-path"), run_tasks);
    EXPECT_EQ(first.HasSwitch("abt-update-path"), run_tasks);
    EXPECT_FALSE(first.HasSwitch("do-not-launch-browser"));
    // Setting launch_browser_ to false marks a failed first run; do-not-launch-browser must then
    // appear only when tasks exist.
    installer.launch_browser_ = false;
    const lite_installer::CommandLine again = installer.BuildSetupCommandLine(base::FilePath("setup.arc"), true);
    EXPECT_EQ(again.HasSwitch("do-not-launch-browser"), run_tasks);
  }
}

}  // namespace
