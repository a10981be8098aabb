// Side downloads the browser wants on its first start: the variations seed,
// the AB-test seed, the server configuration bundle and the preloaded
// wallpaper bundle. Which of them are wanted follows the distribution
// parameters; each wanted one gets a reserved unique file name in the
// system temp directory, which the setup program receives on its command
// line whether or not the download finished (setup never waits for them).
// The downloads run one after another on a thread of their own.
//
// Lives in the pipeline so the installer core, which owns it, needs nothing
// from a higher layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/event.h"
#include "platform/thread.h"

class BrandPackageInfo;
class DistribInfoParams;

namespace lite_installer {

class CommandLine;

class AsyncInstallTasks {
 public:
  using Task = std::function<void()>;

  // `brand` and `params` may be null and are only read here. Reserves the
  // file names, makes the tasks and starts the thread when there is one.
  AsyncInstallTasks(const BrandPackageInfo* brand, const DistribInfoParams* params);
  // Stops the thread (waiting for the running download without a limit),
  // then deletes the variations, AB-test and server configuration files;
  // the new-tab and wallpaper files stay for the browser.
  ~AsyncInstallTasks();
  AsyncInstallTasks(const AsyncInstallTasks&) = delete;
  AsyncInstallTasks& operator=(const AsyncInstallTasks&) = delete;

  const base::FilePath& variations_path() const { return variations_path_; }
  const base::FilePath& abt_path() const { return abt_path_; }
  const base::FilePath& webntp_path() const { return webntp_path_; }
  const base::FilePath& server_config_path() const { return server_config_path_; }
  const base::FilePath& wallpaper_path() const { return wallpaper_path_; }

  // Adds the setup switches for the non-empty paths: "variations-update-path",
  // "abt-update-path", "webntp-path", "server-config-bundle-path" and
  // "preloaded-wallpaper-bundle-path".
  void AppendSetupSwitches(CommandLine* command_line) const;

  // Waits until every task has run or been skipped (tests).
  void WaitForTasks() { thread_.Join(-1); }
  // Number of tasks made.
  size_t task_count() const { return tasks_.size(); }

  // The server configuration endpoint with "brandID" / "partnerID" (values
  // as they are; no "?" when both are empty).
  static std::string ServerConfigUrl(const std::string& brand_id, const std::string& partner_id);

 private:
  bool SetUpTasks(const BrandPackageInfo* brand, const DistribInfoParams* params);
  void InitializeThread();
  void Run();

  base::FilePath variations_path_;
  base::FilePath abt_path_;
  base::FilePath webntp_path_;
  base::FilePath server_config_path_;
  base::FilePath wallpaper_path_;
  platform::Thread thread_;
  platform::Event stop_{platform::Event::ResetPolicy::kManual};
  std::vector<Task> tasks_;
};

// Downloads the server configuration bundle to `path`; on failure writes
// "Failed to download server config bundle: " + the stage to the process's
// diagnostic stream (stderr).
bool ServerConfigTask(const std::string& brand_id, const std::string& partner_id, const base::FilePath& path,
                      const platform::Event* stop);
// Downloads `base_url` + `experiment` to `path`; on failure writes "Failed
// to download wallpaper bundle: " + the stage to the diagnostic stream.
bool WallpaperTask(const std::string& base_url, const std::string& experiment, const base::FilePath& path,
                   const platform::Event* stop);

}  // namespace lite_installer
