/*
 * Keeps the process's single UI toolkit in one mutex-guarded state: the registered factory,
 * whether creation was tried, the toolkit it made and a test override. GetUiToolkit returns the
 * override when one is set. Otherwise it runs the factory on its first call only and keeps the
 * result, even when that result is null, so SetUiToolkitFactory has effect only until that call.
 * ScopedUiToolkitForTesting saves the previous override and restores it, so scopes nest.
 */
#include "ui/toolkit.h"

#include <mutex>

#include "ui/main_window_view.h"

namespace lite_installer {

namespace {

struct ToolkitState {
  std::mutex mutex;
  UiToolkitFactory factory = nullptr;
  bool created = false;
  std::unique_ptr<UiToolkit> toolkit;
  // A test's toolkit, when set, replaces the process's.
  bool override_set = false;
  UiToolkit* override_toolkit = nullptr;
};

ToolkitState& State() {
  // Never deleted, so the mutex and the toolkit stay usable even while other statics are destroyed
  // at exit.
  static ToolkitState* state = new ToolkitState;  // lives until exit
  return *state;
}

}  // namespace

void SetUiToolkitFactory(UiToolkitFactory factory) {
  ToolkitState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.created) state.factory = factory;
}

UiToolkit* GetUiToolkit() {
  ToolkitState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.override_set) return state.override_toolkit;
  if (!state.created) {
    state.created = true;
    if (state.factory) state.toolkit = state.factory();
  }
  return state.toolkit.get();
}

ScopedUiToolkitForTesting::ScopedUiToolkitForTesting(UiToolkit* toolkit) {
  ToolkitState& state = State();
  std::lock_guard lock(state.mutex);
  previous_ = state.override_toolkit;
  previous_set_ = state.override_set;
  state.override_toolkit = toolkit;
  state.override_set = true;
}

ScopedUiToolkitForTesting::~ScopedUiToolkitForTesting() {
  ToolkitState& state = State();
  std::lock_guard lock(state.mutex);
  state.override_toolkit = previous_;
  state.override_set = previous_set_;
}

std::unique_ptr<MainWindowView> UiToolkit::CreateMainWindowView(MainWindow&) { return nullptr; }

}  // namespace lite_installer
