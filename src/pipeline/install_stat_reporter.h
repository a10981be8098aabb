// What the installer core needs of the statistics reporter: settable base
// parameters and events (key -> UTF-16 value maps), and saving the base
// parameters for the setup program. The statistics module's InstallStat
// implements it for real; RecordingInstallStat keeps everything in memory
// (tests, and runs without a sender).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "stats/install_stat_sender.h"

namespace installer {

using StatEvent = std::map<std::string, std::u16string>;

// Indices of the base parameters: installer::StatParamIndex
// (stats/install_stat_sender.h).
inline constexpr int kStatParamNewVersion = kStatParamNewVer;
inline constexpr int kStatParamOldVersion = kStatParamOldVer;

class InstallStatReporter {
 public:
  virtual ~InstallStatReporter() = default;
  virtual bool SetParam(int index, std::string_view utf8_value) = 0;
  virtual std::u16string GetParam(int index) const = 0;
  virtual bool SendEvent(const StatEvent& event) = 0;
  // A window event ("clicked_button", "clicked_link", "chosen_checkbox"):
  // sent on the dialog statistics counter.
  virtual bool SendDialogEvent(const StatEvent& event) = 0;
  virtual bool SaveParamsToRegistry() = 0;
};

// Keeps the parameters and the events sent, in order. Thread-safe.
class RecordingInstallStat : public InstallStatReporter {
 public:
  bool SetParam(int index, std::string_view utf8_value) override;
  std::u16string GetParam(int index) const override;
  bool SendEvent(const StatEvent& event) override;
  bool SendDialogEvent(const StatEvent& event) override;
  bool SaveParamsToRegistry() override;

  std::vector<StatEvent> events() const;
  // The window events, in the order sent.
  std::vector<StatEvent> dialog_events() const;
  std::map<int, std::u16string> params() const;
  int saves() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::u16string> params_;
  std::vector<StatEvent> events_;
  std::vector<StatEvent> dialog_events_;
  int saves_ = 0;
};

}  // namespace installer
