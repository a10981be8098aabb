#include "stub_messages.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/strings.h"
#include "platform/process.h"
#include "support/install_details.h"

namespace stub_setup {
namespace {

constexpr char kUserBrowserExists[] = "tavrix.corp.user_browser_exists";
// How long setup waits for the browser's window to appear.
constexpr int kBrowserStartWaitMs = 30000;

bool IsNonNegativeInteger(const base::Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

std::string ErrorText(int error) {
  std::string text = platform::SystemErrorMessage(static_cast<uint32_t>(error));
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

bool ParseMessages(const base::Json& list, std::vector<StubMessage>* messages, std::string* error) {
  if (!list.is_array()) {
    *error = "messages must be an array";
    return false;
  }
  for (const base::Json& entry : list) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        entry["name"].get<std::string>().empty()) {
      *error = "messages need a string \"name\"";
      return false;
    }
    StubMessage message;
    message.name = entry["name"].get<std::string>();
    message.send = message.name == kUserBrowserExists;
    for (const auto& [key, value] : entry.items()) {
      if (key == "name") continue;
      if (key == "wparam" && IsNonNegativeInteger(value)) {
        message.wparam = value.get<uint64_t>();
      } else if (key == "lparam" && value.is_number_integer()) {
        message.lparam = value.get<int64_t>();
      } else if (key == "send" && value.is_boolean()) {
        message.send = value.get<bool>();
      } else if (key == "timeout_ms" && IsNonNegativeInteger(value) && value.get<uint64_t>() <= INT32_MAX) {
        message.timeout_ms = static_cast<int>(value.get<uint64_t>());
      } else {
        *error = "message member \"" + key + "\" is unknown or has the wrong type";
        return false;
      }
    }
    messages->push_back(std::move(message));
  }
  return true;
}

platform::WindowHandle ParseWindowHandle(const std::string& text) {
  platform::WindowHandle handle = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), handle);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return handle;
}

base::Json DeliverMessage(platform::WindowHandle window, const StubMessage& message) {
  base::Json record = {{"name", message.name}, {"wparam", message.wparam}, {"lparam", message.lparam}};
  const uint32_t id = platform::RegisterWindowMessage(message.name);
  bool delivered = false;
  if (id != 0 && message.send) {
    record["send"] = true;
    std::optional<int64_t> result =
        platform::SendWindowMessage(window, id, message.wparam, message.lparam, message.timeout_ms);
    record["result"] = result ? base::Json(*result) : base::Json(nullptr);
    delivered = result.has_value();
  } else if (id != 0) {
    delivered = platform::PostWindowMessage(window, id, message.wparam, message.lparam);
  }
  record["posted"] = delivered;
  if (!delivered) record["error"] = ErrorText(errno);
  return record;
}

bool ParseBrowser(const base::Json& member, StubBrowser* browser, std::string* error) {
  if (!member.is_object()) {
    *error = "browser must be an object";
    return false;
  }
  for (const auto& [key, value] : member.items()) {
    if (key == "messages") {
      if (!ParseMessages(value, &browser->messages, error)) {
        *error = "browser " + *error;
        return false;
      }
    } else if ((key == "interval_ms" || key == "lifetime_ms") && IsNonNegativeInteger(value) &&
               value.get<uint64_t>() <= INT32_MAX) {
      (key == "interval_ms" ? browser->interval_ms : browser->lifetime_ms) = value.get<int64_t>();
    } else {
      *error = "browser member \"" + key + "\" is unknown or has the wrong type";
      return false;
    }
  }
  browser->source = member;
  return true;
}

base::Json StartBrowser(const StubBrowser& browser, platform::WindowHandle progress_window,
                        const base::FilePath& ready_file) {
  base::DeleteFile(ready_file);
  if (!base::CreateDirectories(ready_file.parent_path())) return {{"error", "cannot make " + ready_file.string()}};
  platform::LaunchOptions options;
  options.argv = {platform::GetOwnExecutablePath().string(), kBrowserSwitch, ready_file.string(),
                  std::to_string(progress_window), base::WriteJson(browser.source)};
  platform::Process process = platform::LaunchProcess(options);
  if (!process.IsValid()) return {{"error", "cannot start the browser: " + ErrorText(errno)}};
  base::Json record = {{"pid", process.pid()}};
  // The browser writes its window's handle once the window exists (0 when
  // it could not make one).
  for (int waited = 0; waited < kBrowserStartWaitMs; waited += 10) {
    std::string text;
    if (base::ReadFileToString(ready_file, &text)) {
      base::DeleteFile(ready_file);
      const platform::WindowHandle window = ParseWindowHandle(text);
      if (window == 0) {
        record["error"] = "the browser could not create its window";
      } else {
        record["window"] = window;
      }
      return record;
    }
    if (process.Wait(10)) {
      record["error"] = "the browser ended before its window existed";
      return record;
    }
  }
  record["error"] = "the browser's window did not appear";
  return record;
}

void AppendRecord(const base::FilePath& dir, const std::string& log_name, const std::string& last_name,
                  const base::Json& record) {
  if (dir.empty() || !base::CreateDirectories(dir)) return;
  std::string runs;
  base::ReadFileToString(dir / log_name, &runs);
  runs += base::WriteJson(record) + "\n";
  base::WriteFileAtomically(dir / log_name, runs);
  base::WriteFileAtomically(dir / last_name, base::WriteJsonPretty(record) + "\n");
}

int RunBrowser(const std::vector<std::string>& args, const base::FilePath& record_dir) {
  // Detached from whoever reads setup's output: a reader waiting for the
  // end of setup's output must not wait for the browser too.
  std::freopen("/dev/null", "r", stdin);
  std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
  if (args.size() != 3) return 2;
  const base::FilePath ready_file(args[0]);
  const platform::WindowHandle progress_window = ParseWindowHandle(args[1]);
  std::string error;
  std::optional<base::Json> member = base::ParseJson(args[2], &error);
  StubBrowser browser;
  if (!member || !ParseBrowser(*member, &browser, &error)) {
    base::WriteFileAtomically(ready_file, "0");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string window_class = base::UTF16ToUTF8(installer::InstallDetails::Get().message_window_class());
  auto window =
      platform::MessageWindow::Create(window_class, [](const platform::WindowMessage&) { return int64_t{0}; });
  base::Json record = {{"progress_window", progress_window}, {"browser", browser.source}};
  if (!window) {
    record["error"] = "cannot create the browser window: " + ErrorText(errno);
    AppendRecord(record_dir, "browser_runs.jsonl", "last_browser.json", record);
    base::WriteFileAtomically(ready_file, "0");
    return 1;
  }
  record["window"] = window->handle();
  if (!base::WriteFileAtomically(ready_file, std::to_string(window->handle()))) return 1;

  base::Json results = base::Json::array();
  for (const StubMessage& message : browser.messages) {
    if (browser.interval_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(browser.interval_ms));
    results.push_back(DeliverMessage(progress_window, message));
  }
  record["messages"] = results;
  std::this_thread::sleep_until(start + std::chrono::milliseconds(browser.lifetime_ms));
  window.reset();
  AppendRecord(record_dir, "browser_runs.jsonl", "last_browser.json", record);
  return 0;
}

}  // namespace stub_setup
