#include "stats/install_stat.h"

#include <utility>

#include "support/registry_helpers.h"

namespace installer {

InstallStat::InstallStat() : InstallStat(std::make_unique<install_util::AsyncHttpRequestSender>()) {}

InstallStat::InstallStat(std::unique_ptr<install_util::AsyncHttpRequestSender> request_sender)
    : sender_(std::make_unique<installer::InstallStatSender>(installer::InstallStatSender::kInstallerTypeLite,
                                                             installer::StatParams(),
                                                             ReadProductValue(installer::kInstallStatValueName), 0)),
      request_sender_(std::move(request_sender)) {}

InstallStat::~InstallStat() {
  request_sender_.reset();
  sender_.reset();
}

bool InstallStat::SetParam(int index, std::string_view utf8_value) { return sender_->SetParam(index, utf8_value); }

std::u16string InstallStat::GetParam(int index) const { return sender_->GetParam(index); }

bool InstallStat::SendEvent(const installer::StatParams& event) { return SendWithStatType(event, 0); }

bool InstallStat::SendDialogEvent(const installer::StatParams& event) { return SendWithStatType(event, 1); }

bool InstallStat::SendWithStatType(const installer::StatParams& event, int stat_type) {
  std::u16string url;
  {
    std::lock_guard lock(build_lock_);
    sender_->set_stat_type(stat_type);
    url = sender_->GetQueryUrl(event);
    sender_->set_stat_type(0);
  }
  return request_sender_->Send(url);
}

bool InstallStat::SaveParamsToRegistry() {
  return StoreProductValue(installer::kInstallStatValueName, sender_->SerializeParams());
}

}  // namespace installer
