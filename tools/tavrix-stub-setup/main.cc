// tavrix-stub-setup: the browser's setup program's stand-in, run as the PE
// runner (TAVRIX_PE_RUNNER) by the installer in tests and in the demo.
//
//   tavrix-stub-setup ARCHIVE [SWITCH...]
//
// ARCHIVE is the setup archive the installer verified (through the runner
// contract: /proc/self/fd/3, the sealed copy); the SWITCHes are the setup
// command line after the program. The archive says how to behave in its
// RCDATA resource "STUB_BEHAVIOUR" (UTF-8 JSON; every member optional):
//
//   {"exit_code": 0,          32-bit exit code of the setup program
//    "delay_ms": 0,           time the "installation" takes
//    "messages": [{"name": "tavrix.lite.set_install_progress", "wparam": 5}],
//                             registered messages posted to "progress-window"
//                             (see stub_messages.h for "lparam", "send" and
//                             "timeout_ms")
//    "browser": {"messages": [...], "interval_ms": 0, "lifetime_ms": 0},
//                             leave a stub browser running (below)
//    "install": true,         leave an installed browser (default: exit_code 0)
//    "version": "126.0.6478.1",
//    "note": "..."}           free text
//
// An archive without the resource behaves as {} (success, installs).
//
// The messages are delivered after the installation, in order, each posted
// (or, with "send", sent and its result awaited) to the window whose
// handle "progress-window" carries.
//
// The stub browser is a process of its own that setup leaves running: it
// keeps a window of the browser's message window class
// ("TavrixBrowser_MessageWindow") for "lifetime_ms" from its start, and
// meanwhile delivers its "messages" to the same window, "interval_ms" apart
// (e.g. "tavrix.lite.set_import_progress" 0..100, then
// "tavrix.lite.close_window"). Setup returns once that window exists.
//
// Installing leaves what an installed browser leaves, for the current user:
// the application directory <local app data>/Tavrix/TavrixBrowser/Application
// with <version>/Installer/setup.exe (a copy of the archive) and a "browser"
// file, and in the product key of HKEY_CURRENT_USER the values "pv", "tpv",
// "UninstallString" (that setup.exe) and "InstallerSuccessLaunchCmdLine"
// (the quoted browser path).
//
// Every run is recorded for tests and the demo: one JSON object per line
// appended to <local app data>/Tavrix/StubSetup/runs.jsonl, the last one
// also in last_run.json beside it (archive path, size and SHA-256, the
// arguments, the printed command line, its switches, the messages with
// whether each was delivered and what a sent one returned, the browser's
// process and window, the exit code and what was installed). The stub
// browser records its own run in browser_runs.jsonl and last_browser.json
// there when it ends.
//
// The full 32-bit exit code is reported through the runner's exit-code
// channel (TAVRIX_PE_EXIT_CODE_FD); the exit status is its low byte.
// A run that cannot read its archive, or whose behaviour is malformed,
// prints one line on standard error and exits 2 (recorded when possible).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/pe_image.h"
#include "base/strings.h"
#include "cmdline/command_line.h"
#include "platform/digest.h"
#include "platform/known_folders.h"
#include "platform/pe_runner.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "stub_messages.h"
#include "support/existing_install.h"

namespace {

constexpr int kExitUsage = 2;
constexpr char kDefaultVersion[] = "126.0.6478.1";

constexpr char kUsage[] =
    "usage: tavrix-stub-setup ARCHIVE [SWITCH...]\n"
    "       tavrix-stub-setup --help\n"
    "\n"
    "Stands in for the browser's setup program. The installer starts it as its\n"
    "PE runner (TAVRIX_PE_RUNNER=<path of this program>) with the verified setup\n"
    "archive and the setup command line. The archive's RCDATA resource\n"
    "\"STUB_BEHAVIOUR\" (JSON) sets the exit code, the registered messages, the\n"
    "delay, whether a browser is left installed and a browser left running:\n"
    "\n"
    "  {\"exit_code\": 0, \"delay_ms\": 0, \"install\": true, \"version\": \"126.0.6478.1\",\n"
    "   \"messages\": [{\"name\": \"tavrix.lite.set_install_progress\", \"wparam\": 5}],\n"
    "   \"browser\": {\"messages\": [{\"name\": \"tavrix.lite.close_window\"}],\n"
    "               \"interval_ms\": 0, \"lifetime_ms\": 0}}\n"
    "\n"
    "Messages are posted to the window named by \"progress-window\" after the\n"
    "installation; a message with \"send\": true (the default for\n"
    "\"tavrix.corp.user_browser_exists\") waits up to \"timeout_ms\" for the\n"
    "window's result. \"lparam\" is optional. The browser is a process that\n"
    "outlives setup: it keeps a window of class \"TavrixBrowser_MessageWindow\"\n"
    "for \"lifetime_ms\" and delivers its messages \"interval_ms\" apart.\n"
    "\n"
    "Installing writes, for the current user: <local app data>/Tavrix/\n"
    "TavrixBrowser/Application/<version>/Installer/setup.exe and the product key\n"
    "values \"pv\", \"tpv\", \"UninstallString\", \"InstallerSuccessLaunchCmdLine\".\n"
    "Each run is recorded in <local app data>/Tavrix/StubSetup/runs.jsonl and\n"
    "last_run.json (with whether each message was delivered), each browser in\n"
    "browser_runs.jsonl and last_browser.json there.\n"
    "\n"
    "Exit status: the behaviour's exit code (low byte; the full code goes to\n"
    "TAVRIX_PE_EXIT_CODE_FD), or 2 when the archive or its behaviour is bad.\n";

struct Behaviour {
  uint32_t exit_code = 0;
  int64_t delay_ms = 0;
  bool install = true;
  std::string version = kDefaultVersion;
  std::vector<stub_setup::StubMessage> messages;
  std::optional<stub_setup::StubBrowser> browser;
};

// Reads the behaviour; false with `error` when it is malformed.
bool ParseBehaviour(std::string_view archive, Behaviour* behaviour, std::string* error) {
  std::optional<installer::PeImage> pe = installer::PeImage::Parse(archive);
  if (!pe) {
    *error = "the archive is not a PE file";
    return false;
  }
  std::optional<std::string_view> resource =
      pe->FindResource(installer::ResourceId(installer::kResourceTypeRcData), installer::ResourceId(u"STUB_BEHAVIOUR"));
  if (!resource) return true;
  std::string parse_error;
  std::optional<base::Json> json = base::ParseJson(*resource, &parse_error);
  if (!json || !json->is_object()) {
    *error = "STUB_BEHAVIOUR is not a JSON object: " + parse_error;
    return false;
  }
  bool install_given = false;
  for (const auto& [key, value] : json->items()) {
    if (key == "exit_code" && value.is_number_integer()) {
      int64_t code = value.get<int64_t>();
      if (code < INT32_MIN || code > UINT32_MAX) {
        *error = "STUB_BEHAVIOUR exit_code does not fit 32 bits";
        return false;
      }
      behaviour->exit_code = static_cast<uint32_t>(code);
    } else if (key == "delay_ms" && value.is_number_integer() && value.get<int64_t>() >= 0) {
      behaviour->delay_ms = value.get<int64_t>();
    } else if (key == "install" && value.is_boolean()) {
      behaviour->install = value.get<bool>();
      install_given = true;
    } else if (key == "version" && value.is_string() &&
               lite_installer::ParseVersion(value.get<std::string>()).has_value()) {
      behaviour->version = value.get<std::string>();
    } else if (key == "note" && value.is_string()) {
      // Free text for people reading the archive.
    } else if (key == "messages") {
      if (!stub_setup::ParseMessages(value, &behaviour->messages, error)) {
        *error = "STUB_BEHAVIOUR " + *error;
        return false;
      }
    } else if (key == "browser") {
      behaviour->browser.emplace();
      if (!stub_setup::ParseBrowser(value, &*behaviour->browser, error)) {
        *error = "STUB_BEHAVIOUR " + *error;
        return false;
      }
    } else {
      *error = "STUB_BEHAVIOUR member \"" + key + "\" is unknown or has the wrong type";
      return false;
    }
  }
  if (!install_given) behaviour->install = behaviour->exit_code == 0;
  return true;
}

bool WriteProductValue(std::u16string_view name, std::u16string_view value) {
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kCurrentUser, lite_installer::GetProductKeyPath(),
                 platform::kRegKeyWrite | platform::kRegKeyWow64_32Key) != platform::RegistryStatus::kOk) {
    return false;
  }
  return key.WriteValue(name, value) == platform::RegistryStatus::kOk;
}

// Leaves an installed browser; fills `installed` with what it made. False
// (with `error`) when a part could not be written.
bool Install(const Behaviour& behaviour, const std::string& archive, base::Json* installed, std::string* error) {
  base::FilePath local = platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppData, /*create=*/true);
  if (local.empty()) {
    *error = "no local application data folder";
    return false;
  }
  const base::FilePath app_dir = local / "Tavrix" / "TavrixBrowser" / "Application";
  const base::FilePath setup = app_dir / behaviour.version / "Installer" / "setup.exe";
  const base::FilePath browser = app_dir / "browser";
  if (!base::CreateDirectories(setup.parent_path()) || !base::WriteFileAtomically(setup, archive) ||
      !base::WriteFileAtomically(browser, "#!/bin/sh\n# Tavrix Browser (installed by the stub setup)\n")) {
    *error = "cannot write the application directory " + app_dir.string();
    return false;
  }
  const std::u16string version = base::UTF8ToUTF16(behaviour.version);
  const std::u16string launch = u"\"" + base::PathToUTF16(browser) + u"\"";
  if (!WriteProductValue(u"pv", version) || !WriteProductValue(u"tpv", version) ||
      !WriteProductValue(u"UninstallString", base::PathToUTF16(setup)) ||
      !WriteProductValue(u"InstallerSuccessLaunchCmdLine", launch)) {
    *error = "cannot write the product key";
    return false;
  }
  *installed = {{"app_dir", app_dir.string()},
                {"uninstall_string", setup.string()},
                {"launch_command_line", base::UTF16ToUTF8(launch)},
                {"version", behaviour.version}};
  return true;
}

base::FilePath RecordDir() {
  base::FilePath local = platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppData, /*create=*/true);
  return local.empty() ? base::FilePath() : local / "Tavrix" / "StubSetup";
}

void Record(const base::Json& record) { stub_setup::AppendRecord(RecordDir(), "runs.jsonl", "last_run.json", record); }

int Finish(base::Json* record, uint32_t code) {
  (*record)["exit_code"] = code;
  Record(*record);
  platform::ReportPeExitCode(code);
  return static_cast<int>(code & 0xFFu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : 0;
  }
  if (std::string_view(argv[1]) == stub_setup::kBrowserSwitch)
    return stub_setup::RunBrowser(std::vector<std::string>(argv + 2, argv + argc), RecordDir());
  const std::string archive_path = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);

  std::vector<std::u16string> wide = {u"setup.exe"};
  for (const std::string& argument : arguments) wide.push_back(base::UTF8ToUTF16(argument));
  const lite_installer::CommandLine command_line = lite_installer::CommandLine::FromArguments(wide);

  base::Json switches = base::Json::object();
  for (const auto& [name, value] : command_line.switches()) switches[name] = base::UTF16ToUTF8(value);
  base::Json record = {{"archive", archive_path},
                       {"arguments", arguments},
                       {"command_line", base::UTF16ToUTF8(command_line.GetCommandLineString())},
                       {"switches", switches}};

  std::string archive;
  if (!base::ReadFileToString(base::FilePath(archive_path), &archive)) {
    std::fprintf(stderr, "tavrix-stub-setup: cannot read the archive %s\n", archive_path.c_str());
    record["error"] = "cannot read the archive";
    return Finish(&record, kExitUsage);
  }
  record["archive_size"] = archive.size();
  record["archive_sha256"] = platform::SHA256HexDigest(archive);

  Behaviour behaviour;
  std::string error;
  if (!ParseBehaviour(archive, &behaviour, &error)) {
    std::fprintf(stderr, "tavrix-stub-setup: %s\n", error.c_str());
    record["error"] = error;
    return Finish(&record, kExitUsage);
  }

  // Registered messages go to the window named by "progress-window" (0: none).
  const std::string window = command_line.GetSwitchValueASCII("progress-window");
  record["progress_window"] = window;

  if (behaviour.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.delay_ms));

  if (behaviour.install) {
    base::Json installed;
    if (!Install(behaviour, archive, &installed, &error)) {
      std::fprintf(stderr, "tavrix-stub-setup: %s\n", error.c_str());
      record["error"] = error;
      return Finish(&record, 1);
    }
    record["installed"] = installed;
  }

  const platform::WindowHandle progress_window = stub_setup::ParseWindowHandle(window);
  base::Json delivered = base::Json::array();
  for (const stub_setup::StubMessage& message : behaviour.messages)
    delivered.push_back(stub_setup::DeliverMessage(progress_window, message));
  record["messages"] = delivered;
  if (behaviour.browser) {
    const base::FilePath ready =
        RecordDir() / ("browser-" + std::to_string(platform::GetCurrentProcessId()) + ".ready");
    record["browser"] = stub_setup::StartBrowser(*behaviour.browser, progress_window, ready);
  }
  return Finish(&record, behaviour.exit_code);
}
