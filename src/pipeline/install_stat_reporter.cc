/*
 * An in-memory InstallStatReporter: every member takes the one mutex, so events from several
 * threads are kept whole and in arrival order, and the readers return copies that stay valid after
 * the lock is dropped. Nothing is sent or saved anywhere; each sender reports success.
 */
#include "pipeline/install_stat_reporter.h"

#include "base/strings.h"

namespace installer {

bool RecordingInstallStat::SetParam(int index, std::string_view utf8_value) {
  std::lock_guard held(mutex_);
  // A repeated index replaces the earlier value.
  params_[index] = base::UTF8ToUTF16(utf8_value);
  return true;
}

std::u16string RecordingInstallStat::GetParam(int index) const {
  std::lock_guard held(mutex_);
  auto it = params_.find(index);
  // An index never set reads as an empty string.
  return it == params_.end() ? std::u16string() : it->second;
}

bool RecordingInstallStat::SendEvent(const StatEvent& event) {
  std::lock_guard held(mutex_);
  events_.push_back(event);
  return true;
}

bool RecordingInstallStat::SendDialogEvent(const StatEvent& event) {
  std::lock_guard held(mutex_);
  dialog_events_.push_back(event);
  return true;
}

bool RecordingInstallStat::SaveParamsToRegistry() {
  std::lock_guard held(mutex_);
  ++saves_;
  return true;
}

std::vector<StatEvent> RecordingInstallStat::events() const {
  std::lock_guard held(mutex_);
  return events_;
}

std::vector<StatEvent> RecordingInstallStat::dialog_events() const {
  std::lock_guard held(mutex_);
  return dialog_events_;
}

std::map<int, std::u16string> RecordingInstallStat::params() const {
  std::lock_guard held(mutex_);
  return params_;
}

int RecordingInstallStat::saves() const {
  std::lock_guard held(mutex_);
  return saves_;
}

}  // namespace installer
