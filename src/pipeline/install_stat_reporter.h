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
  virtual bool SaveParamsToRegistry() = 0;
  // A window event (statistics type 1); recorded as an event unless a
  // reporter tells the two apart.
  virtual bool SendDialogEvent(const StatEvent& event) { return SendEvent(event); }
};

// Keeps the parameters and the events sent, in order. Thread-safe.
class RecordingInstallStat : public InstallStatReporter {
 public:
  bool SetParam(int index, std::string_view utf8_value) override;
  std::u16string GetParam(int index) const override;
  bool SendEvent(const StatEvent& event) override;
  bool SaveParamsToRegistry() override;

  std::vector<StatEvent> events() const;
  std::map<int, std::u16string> params() const;
  int saves() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::u16string> params_;
  std::vector<StatEvent> events_;
  int saves_ = 0;
};

}  // namespace installer
