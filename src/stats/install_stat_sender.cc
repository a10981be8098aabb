#include "stats/install_stat_sender.h"

#include <utility>

#include "base/strings.h"
#include "config/endpoints.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "support/file_version.h"
#include "support/logging.h"
#include "support/registry_helpers.h"
#include "support/url_escape.h"
#include "support/user_id.h"

namespace installer {
namespace {

constexpr char kQueryUrlFunction[] = "virtual installer::InstallStatSender::GetQueryUrl";

// "launched": whether a browser started by an earlier installation still
// announces itself through its named event.
bool BrowserLaunchEventExists() {
  const std::u16string name = LaunchEventNameFromCommandLine(ReadProductValue(u"InstallerSuccessLaunchCmdLine"));
  return !name.empty() && platform::NamedEventExists(base::UTF16ToUTF8(name));
}

// The pair delimiters of the vars segment become "_".
std::u16string ReplaceDelimiters(std::u16string text) {
  for (char16_t& c : text) {
    if (c == u',' || c == u'-' || c == u'=') c = u'_';
  }
  return text;
}

}  // namespace

const char* SettableStatParamKey(int index) {
  switch (index) {
    case kStatParamBrandId:
      return "brand_id";
    case kStatParamPartnerId:
      return "partner_id";
    case kStatParamBannerId:
      return "banner_id";
    case kStatParamTavrixUid:
      return "tavrix_uid";
    case kStatParamDistrTavrixUid:
      return "distr_tavrix_uid";
    case kStatParamNewVer:
      return "new_ver";
    case kStatParamInstallType:
      return "install_type";
    case kStatParamBrowserPresent:
      return "browser_present";
    case kStatParamTestIds:
      return "testids";
    default:
      return nullptr;
  }
}

const char* ReadableStatParamKey(int index) {
  switch (index) {
    case kStatParamOldVer:
      return "old_ver";
    case kStatParamBrowserPresent:
      return "browser_present";
    default:
      return nullptr;
  }
}

StatCounter StatCounterFor(int stat_type) {
  switch (stat_type) {
    case 1:
      return {72696, "zubrowser_reinstall_dialog"};
    case 2:
      return {72696, "zubrowser_pf_migration"};
    case 3:
      return {72924, "vadiv_window"};
    default:
      return {72992, "extended_stat"};
  }
}

std::u16string LaunchEventNameFromCommandLine(std::u16string_view command_line) {
  if (command_line.size() < 3) return std::u16string();
  if (command_line.front() == u'"') command_line.remove_prefix(1);
  if (!command_line.empty() && command_line.back() == u'"') command_line.remove_suffix(1);
  std::u16string name = u"Global\\";
  for (char16_t c : command_line) name.push_back(c == u'\\' ? u'!' : base::ToLowerASCII(c));
  return name;
}

InstallStatSender::InstallStatSender(int installer_type, StatParams initial, std::u16string_view serialized,
                                     int stat_type)
    : installer_type_(installer_type), params_(std::move(initial)), stat_type_(stat_type) {
  for (auto& [key, value] : ParseInstallStatParams(serialized)) params_.insert_or_assign(key, std::move(value));
  params_["launched"] = BrowserLaunchEventExists() ? u"true" : u"false";
  params_["ui"] = base::UTF8ToUTF16(corupdater::GetUserId());
  if (!params_.contains("old_ver")) {
    std::u16string old_version = ReadProductValue(u"tpv");
    if (old_version.empty()) old_version = ReadProductValue(u"pv");
    params_["old_ver"] = std::move(old_version);
  }
  params_["lite_ver"] = base::UTF8ToUTF16(GetFileVersionString(platform::GetOwnExecutablePath()));
  params_["installer_type"] = u"lite";
}

InstallStatSender::~InstallStatSender() {
  if (installer_type_ < 2) RemoveProductValue(kInstallStatValueName);
}

std::u16string InstallStatSender::GetQueryUrl(const StatParams& event) {
  StatParams merged = params();
  for (const auto& [key, value] : event) merged.emplace(key, value);  // base values win
  merged["old_style"] = u"0";
  if (!merged.contains("brand_id")) merged["brand_id"] = u"unknown";

  TLOG(INFO, kQueryUrlFunction) << "InstallStatSender::Send:";
  for (const auto& [key, value] : merged) TLOG(INFO, kQueryUrlFunction) << key << "=" << value;

  std::u16string vars;
  for (const auto& [key, value] : merged) {
    if (!vars.empty()) vars.push_back(u',');
    vars.append(u"-").append(EscapeUrlSegment(ReplaceDelimiters(base::UTF8ToUTF16(key))));
    vars.append(u"=").append(EscapeUrlSegment(ReplaceDelimiters(value)));
  }

  const StatCounter counter = StatCounterFor(stat_type());
  std::string url =
      lite_installer::GetOrigin(lite_installer::Endpoint::kStats) + "/installstats/send/dtype=stred/pid=457";
  url.append("/cid=").append(std::to_string(counter.cid));
  url.append("/path=").append(counter.path);
  if (!vars.empty()) url.append("/vars=").append(base::UTF16ToUTF8(vars));
  url.append("/*");
  return base::UTF8ToUTF16(url);
}

bool InstallStatSender::SetParam(int index, std::string_view utf8_value) {
  const char* key = SettableStatParamKey(index);
  if (key == nullptr) return false;
  std::u16string value = base::UTF8ToUTF16(utf8_value);
  std::lock_guard lock(lock_);
  params_.insert_or_assign(key, std::move(value));
  return true;
}

std::u16string InstallStatSender::GetParam(int index) const {
  const char* key = ReadableStatParamKey(index);
  if (key == nullptr) return std::u16string();
  std::lock_guard lock(lock_);
  auto it = params_.find(key);
  return it == params_.end() ? std::u16string() : it->second;
}

StatParams InstallStatSender::params() const {
  std::lock_guard lock(lock_);
  return params_;
}

std::u16string InstallStatSender::SerializeParams() const { return SerializeInstallStatParams(params()); }

}  // namespace installer
