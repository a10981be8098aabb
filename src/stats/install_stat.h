// `InstallStat`: the statistics reporter of the installer core. It owns the
// base parameters (`installer::InstallStatSender`) and the request sender
// (`install_util::AsyncHttpRequestSender`); an event becomes one URL that is
// queued and sent from the sender's worker, so reporting never blocks or
// fails the installation.
//
// Any thread may set parameters and send events: the installer thread sets
// parameters and reports the course of the installation while the window's
// thread reports clicks.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "stats/async_http_request_sender.h"
#include "stats/install_stat_sender.h"

namespace installer {

class InstallStat {
 public:
  // Reads the product registry value "install_stat" (empty when absent) and
  // builds the sender from it (type 0, stat type 0), and the request sender.
  InstallStat();
  // The same with a given request sender (tests).
  explicit InstallStat(std::unique_ptr<install_util::AsyncHttpRequestSender> request_sender);
  // The request sender ends first (its request in flight completes, queued
  // ones are dropped); then the base-parameter sender, which removes
  // "install_stat" from the registry.
  ~InstallStat();
  InstallStat(const InstallStat&) = delete;
  InstallStat& operator=(const InstallStat&) = delete;

  // installer::InstallStatSender::SetParam / GetParam (indices in
  // install_stat_sender.h).
  bool SetParam(int index, std::string_view utf8_value);
  std::u16string GetParam(int index) const;

  // Queues the URL of `event`; true when it was queued.
  bool SendEvent(const installer::StatParams& event);
  // The same on the window-event counter (stat type 1) for this one URL;
  // the next ordinary event is back on stat type 0.
  bool SendDialogEvent(const installer::StatParams& event);

  // Writes the serialised base parameters to "install_stat", so a later
  // installer process of this installation starts with the same ones. The
  // installer core calls it after a successful verification, before setup.
  bool SaveParamsToRegistry();

  installer::InstallStatSender& sender() { return *sender_; }

 private:
  bool SendWithStatType(const installer::StatParams& event, int stat_type);

  std::unique_ptr<installer::InstallStatSender> sender_;
  std::unique_ptr<install_util::AsyncHttpRequestSender> request_sender_;
  // Serialises URL building, so a window event on the dialog counter never
  // lends its counter to an ordinary event built at the same time.
  std::mutex build_lock_;
};

}  // namespace installer
