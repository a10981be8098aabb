// The installer core's statistics reporter for real runs: forwards to
// InstallStat (the base parameters, the saved "install_stat" value and the
// fire-and-forget request sender). Events are queued, never waited for.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pipeline/install_stat_reporter.h"
#include "stats/install_stat.h"

namespace installer {

class InstallStatAdapter : public InstallStatReporter {
 public:
  // Reads "install_stat" and starts nothing until the first event.
  InstallStatAdapter() : stat_(std::make_unique<InstallStat>()) {}
  explicit InstallStatAdapter(std::unique_ptr<InstallStat> stat) : stat_(std::move(stat)) {}

  bool SetParam(int index, std::string_view utf8_value) override { return stat_->SetParam(index, utf8_value); }
  std::u16string GetParam(int index) const override { return stat_->GetParam(index); }
  bool SendEvent(const StatEvent& event) override { return stat_->SendEvent(event); }
  bool SendDialogEvent(const StatEvent& event) override { return stat_->SendDialogEvent(event); }
  bool SaveParamsToRegistry() override { return stat_->SaveParamsToRegistry(); }

  InstallStat& stat() { return *stat_; }

 private:
  std::unique_ptr<InstallStat> stat_;
};

}  // namespace installer
