// The window messages of the stub setup and of the stub browser it leaves
// running: what the behaviour lists, delivered to the installer's window
// ("progress-window") and recorded with the outcome of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "platform/window_messages.h"

namespace stub_setup {

// One entry of a behaviour's "messages":
//   {"name": "tavrix.lite.set_import_progress", "wparam": 50, "lparam": 0,
//    "send": false, "timeout_ms": 60000}
// Only "name" is required. "send" (default: true for
// "tavrix.corp.user_browser_exists", whose answer is the user's choice)
// waits up to "timeout_ms" for the window's result instead of posting.
struct StubMessage {
  std::string name;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  bool send = false;
  int timeout_ms = 60000;
};

// The messages of the JSON array `list`; false with `error` when an entry
// is malformed.
bool ParseMessages(const base::Json& list, std::vector<StubMessage>* messages, std::string* error);

// The window "progress-window" names: its decimal value, 0 when absent or
// not a number.
platform::WindowHandle ParseWindowHandle(const std::string& text);

// Posts (or sends) `message` to `window`; the record of it: name, wparam,
// lparam, "posted" (whether the window took it; for a send, whether it
// answered), "result" (sends: the answer or null) and "error" on failure.
base::Json DeliverMessage(platform::WindowHandle window, const StubMessage& message);

// Appends `record` as one line to <dir>/<log_name> and writes it alone,
// pretty-printed, to <dir>/<last_name> (the directory made when missing).
void AppendRecord(const base::FilePath& dir, const std::string& log_name, const std::string& last_name,
                  const base::Json& record);

// The stub browser: the behaviour's "browser" member,
//   {"messages": [...], "interval_ms": 0, "lifetime_ms": 0}
struct StubBrowser {
  std::vector<StubMessage> messages;
  int64_t interval_ms = 0;  // pause before each message
  int64_t lifetime_ms = 0;  // how long the window lives, from its creation
  base::Json source;        // the member as given
};

bool ParseBrowser(const base::Json& member, StubBrowser* browser, std::string* error);

// The switch that makes the program the stub browser:
//   tavrix-stub-setup --stub-browser READY_FILE PROGRESS_WINDOW BROWSER_JSON
inline constexpr char kBrowserSwitch[] = "--stub-browser";

// Starts the stub browser as a process of its own that outlives this one,
// and waits until its window exists. Its record: "pid", "window" (its
// handle) or "error".
base::Json StartBrowser(const StubBrowser& browser, platform::WindowHandle progress_window,
                        const base::FilePath& ready_file);

// The stub browser's main: keeps a window of the browser's message window
// class for its lifetime, posting its messages meanwhile, and records the
// run in `record_dir` (browser_runs.jsonl, last_browser.json).
int RunBrowser(const std::vector<std::string>& args, const base::FilePath& record_dir);

}  // namespace stub_setup
