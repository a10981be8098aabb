// `installer::InstallStatSender`: the base statistics parameters of this
// installation and the request URL of an event.
//
// An event is a small key/value map; its URL carries the event merged with
// the base parameters (base values win), each pair as "-key=value" in key
// order, joined by ",", in the path of a GET request to the statistics
// origin:
//
//   <origin>/installstats/send/dtype=stred/pid=457/cid=<cid>/path=<path>/vars=-k=v,-k=v/*
//
// In keys and values every ",", "-" and "=" becomes "_" (they delimit the
// pairs), and then each is escaped as one URL path segment
// (EscapeUrlSegment), so no local text can add a pair, a path segment, a
// query or a fragment; text that would escape to more than 2,083
// characters is sent empty.
//
// Thread safety: the base parameters are read and written under a lock, so
// an event built on one thread never sees a half-written parameter that
// another thread is setting.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "stats/install_stat_params.h"

namespace installer {

// Indices of `SetParam` and `GetParam`.
enum StatParamIndex : int {
  kStatParamBrandId = 0,
  kStatParamPartnerId = 1,
  kStatParamBannerId = 2,
  kStatParamTavrixUid = 3,
  kStatParamDistrTavrixUid = 4,
  kStatParamNewVer = 5,
  kStatParamOldVer = 6,
  kStatParamInstallType = 7,
  kStatParamBrowserPresent = 10,
  kStatParamTestIds = 11,
};

// The key `SetParam` writes for an index (0-5, 7, 10, 11); nullptr for any
// other index.
const char* SettableStatParamKey(int index);
// The key `GetParam` reads for an index (6, 10); nullptr otherwise.
const char* ReadableStatParamKey(int index);

// The statistics counter of a `stat_type`: 0 "extended_stat" (every
// ordinary event), 1 "zubrowser_reinstall_dialog" (window events), 2
// "zubrowser_pf_migration", 3 "vadiv_window". A type outside 0..3 uses 0.
struct StatCounter {
  int cid;
  const char* path;
};
StatCounter StatCounterFor(int stat_type);

// The name of the event a running browser announces itself by, made from
// the product value "InstallerSuccessLaunchCmdLine": without one leading and
// one trailing double quote, backslashes as "!", ASCII letters in lower
// case, after "Global\". Empty when the value is shorter than 3 characters.
std::u16string LaunchEventNameFromCommandLine(std::u16string_view command_line);

class InstallStatSender {
 public:
  // The lite installer's type; types below 2 remove the saved parameters
  // from the registry when the sender ends.
  static constexpr int kInstallerTypeLite = 0;

  // params = `initial`, then every pair parsed from `serialized` (replacing
  // equal keys); then the values this process knows itself: "launched",
  // "ui" (the user id), "old_ver" (unless present: the product value "tpv",
  // else "pv", possibly empty), "lite_ver" (the installer's own file
  // version) and "installer_type" = "lite".
  InstallStatSender(int installer_type, StatParams initial, std::u16string_view serialized, int stat_type);
  // Removes the registry value "install_stat" when installer_type < 2.
  virtual ~InstallStatSender();
  InstallStatSender(const InstallStatSender&) = delete;
  InstallStatSender& operator=(const InstallStatSender&) = delete;

  // The request URL of `event` (see above), with the current `stat_type`.
  // Logs "InstallStatSender::Send:" and one "key=value" line per merged
  // pair, in key order.
  virtual std::u16string GetQueryUrl(const StatParams& event);

  // Stores a UTF-8 value as UTF-16 under the key of `index`; false (nothing
  // stored) for an index that `SettableStatParamKey` does not know.
  bool SetParam(int index, std::string_view utf8_value);
  // The value under the key of `index` (6 "old_ver", 10
  // "browser_present"); empty when absent or for any other index.
  std::u16string GetParam(int index) const;

  // A copy of the base parameters, and their "install_stat" text.
  StatParams params() const;
  std::u16string SerializeParams() const;

  int installer_type() const { return installer_type_; }
  int stat_type() const { return stat_type_.load(); }
  void set_stat_type(int stat_type) { stat_type_.store(stat_type); }

 private:
  const int installer_type_;
  mutable std::mutex lock_;
  StatParams params_;  // guarded by lock_
  std::atomic<int> stat_type_;
};

}  // namespace installer
