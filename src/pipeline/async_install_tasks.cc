#include "pipeline/async_install_tasks.h"

#include <cstdio>
#include <string_view>

#include "cmdline/command_line.h"
#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "config/endpoints.h"
#include "pipeline/byte_sink.h"
#include "pipeline/downloader.h"
#include "pipeline/variations_seed.h"
#include "platform/file.h"
#include "platform/temp_dir.h"
#include "support/logging.h"

namespace lite_installer {

namespace {

enum class Wanted { kExactlyOne, kNonEmpty };

// Distribution parameter, its default (null: none), its test.
struct TaskRow {
  const char* key;
  const char* default_value;
  Wanted wanted;
};

constexpr TaskRow kTaskRows[] = {
    {"vup", "1", Wanted::kExactlyOne},        {"abtup", "1", Wanted::kExactlyOne},
    {"webntp", nullptr, Wanted::kExactlyOne}, {"scup", nullptr, Wanted::kExactlyOne},
    {"pwexp", nullptr, Wanted::kNonEmpty},
};

// The row's value: the parameter when present, else the default; false
// when there is neither.
bool RowValue(const TaskRow& row, const DistribInfoParams* params, std::string* value) {
  if (params && params->GetValue(row.key, value)) return true;
  if (!row.default_value) return false;
  *value = row.default_value;
  return true;
}

// A unique name in the system temp directory: the file is created (which
// reserves the name) and deleted again. Empty when none can be made.
base::FilePath ReserveTempName() {
  const base::FilePath path = platform::CreateUniqueTempFile(base::FilePath(platform::GetTempPathString()), "tsk");
  if (!path.empty()) base::DeleteFile(path);
  return path;
}

// Downloads `url` to `destination` through a temporary file, so a failed or
// stopped transfer never leaves a partial bundle under the reserved name.
bool DownloadToFileWithStage(const std::string& url, const base::FilePath& destination, const platform::Event* stop,
                             std::string* stage) {
  const base::FilePath temp = platform::CreateUniqueTempFile(base::FilePath(platform::GetTempPathString()), "dl");
  if (temp.empty()) {
    *stage = "temp_file";
    return false;
  }
  bool ok = false;
  {
    platform::File file = platform::File::CreateForWriting(temp, platform::FileShare::kNone);
    if (file.IsValid()) {
      installer::FileSink sink(&file);
      installer::DownloadOutcome outcome;
      ok = installer::DownloadLoop(url, &sink, stop, nullptr, &outcome);
      *stage = outcome.stage;
    } else {
      *stage = "temp_file";
    }
  }
  if (ok && !platform::MoveFileReplacing(temp, destination)) {
    *stage = "move_file";
    ok = false;
  }
  base::DeleteFile(temp);
  return ok;
}

// The process's general diagnostic stream (not the installer log file).
void DiagnosticError(std::string_view text) {
  std::fprintf(stderr, "ERROR: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

std::string AsyncInstallTasks::ServerConfigUrl(const std::string& brand_id, const std::string& partner_id) {
  std::string query;
  if (!brand_id.empty()) query = "brandID=" + brand_id;
  if (!partner_id.empty()) {
    if (!query.empty()) query += "&";
    query += "partnerID=" + partner_id;
  }
  std::string url = GetOrigin(Endpoint::kApi) + "/configs/all_zip";
  if (!query.empty()) url += "?" + query;
  return url;
}

bool ServerConfigTask(const std::string& brand_id, const std::string& partner_id, const base::FilePath& path,
                      const platform::Event* stop) {
  std::string stage;
  if (DownloadToFileWithStage(AsyncInstallTasks::ServerConfigUrl(brand_id, partner_id), path, stop, &stage)) {
    return true;
  }
  DiagnosticError("Failed to download server config bundle: " + stage);
  return false;
}

bool WallpaperTask(const std::string& base_url, const std::string& experiment, const base::FilePath& path,
                   const platform::Event* stop) {
  std::string stage;
  if (DownloadToFileWithStage(base_url + experiment, path, stop, &stage)) return true;
  DiagnosticError("Failed to download wallpaper bundle: " + stage);
  return false;
}

AsyncInstallTasks::AsyncInstallTasks(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  if (SetUpTasks(brand, params)) InitializeThread();
}

AsyncInstallTasks::~AsyncInstallTasks() {
  if (thread_.IsStarted()) {
    stop_.Signal();
    thread_.Join(-1);
  }
  for (const base::FilePath* path : {&variations_path_, &abt_path_, &server_config_path_}) {
    if (!path->empty()) base::DeleteFile(*path);
  }
  tasks_.clear();
}

bool AsyncInstallTasks::SetUpTasks(const BrandPackageInfo* brand, const DistribInfoParams* params) {
  base::FilePath* fields[] = {&variations_path_, &abt_path_, &webntp_path_, &server_config_path_, &wallpaper_path_};
  std::string wallpaper_experiment;
  for (size_t i = 0; i < std::size(kTaskRows); ++i) {
    const TaskRow& row = kTaskRows[i];
    std::string value;
    if (!RowValue(row, params, &value)) continue;
    const bool wanted = row.wanted == Wanted::kExactlyOne ? value == "1" : !value.empty();
    if (!wanted) continue;
    *fields[i] = ReserveTempName();
    if (fields[i] == &wallpaper_path_) wallpaper_experiment = value;
  }

  if (!variations_path_.empty() && brand) {
    tasks_.push_back([url = brand->GetVariationsUrl(), path = variations_path_, this] {
      installer::DownloadAndSaveVariations(url, path, &stop_);
    });
  }
  if (!abt_path_.empty() && brand) {
    tasks_.push_back([url = brand->GetAbtUrl(), path = abt_path_, this] {
      installer::DownloadAndSaveVariations(url, path, &stop_);
    });
  }
  if (!server_config_path_.empty()) {
    tasks_.push_back([brand_id = brand ? brand->brand_id() : std::string(),
                      partner_id = brand ? brand->partner_id() : std::string(), path = server_config_path_,
                      this] { ServerConfigTask(brand_id, partner_id, path, &stop_); });
  }
  if (!wallpaper_path_.empty() && brand && !brand->preloaded_wallpapers_url().empty()) {
    tasks_.push_back([base_url = brand->preloaded_wallpapers_url(), experiment = wallpaper_experiment,
                      path = wallpaper_path_, this] { WallpaperTask(base_url, experiment, path, &stop_); });
  }
  return !tasks_.empty();
}

void AsyncInstallTasks::InitializeThread() {
  if (!thread_.Start([this] { Run(); })) {
    TPLOG(ERROR, "lite_installer::AsyncInstallTasks::InitializeThread")
        << "Failed to create thread for async install tasks";
  }
}

void AsyncInstallTasks::Run() {
  for (const Task& task : tasks_) {
    if (stop_.IsSignaled()) return;
    task();
  }
}

void AsyncInstallTasks::AppendSetupSwitches(CommandLine* command_line) const {
  const std::pair<const char*, const base::FilePath*> switches[] = {
      {"variations-update-path", &variations_path_},
      {"abt-update-path", &abt_path_},
      {"webntp-path", &webntp_path_},
      {"server-config-bundle-path", &server_config_path_},
      {"preloaded-wallpaper-bundle-path", &wallpaper_path_},
  };
  for (const auto& [name, path] : switches) {
    if (!path->empty()) command_line->AppendSwitchNative(name, base::PathToUTF16(*path));
  }
}

}  // namespace lite_installer
