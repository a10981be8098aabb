/*
 * Keeps the process-wide port factory in an atomic, starting at CreateMessageWindowPort;
 * CreateMainWindowPort loads it once per call and returns null when it was set to null.
 */
#include <atomic>

#include "ui/main_window_port.h"

namespace lite_installer {

namespace {

std::atomic<MainWindowPortFactory> g_factory{&CreateMessageWindowPort};

}  // namespace

void SetMainWindowPortFactory(MainWindowPortFactory factory) { g_factory.store(factory); }

std::unique_ptr<MainWindowPort> CreateMainWindowPort(MainWindow& window) {
  const MainWindowPortFactory factory = g_factory.load();
  return factory ? factory(window) : nullptr;
}

}  // namespace lite_installer
