// Test helpers of the Qt view: one toolkit (and QApplication) per test
// program, brands in a given language, the dialogs every test walks.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "cmdline/command_line.h"
#include "ui/dialog_model.h"
#include "ui/qt/qt_toolkit.h"

namespace qt_test {

// A left-button mouse event at `local` in `target` (its global position
// from where the target is now); `buttons` is the state after the event.
inline void Mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// The process's Qt toolkit, started on first use (the tests run with
// QT_QPA_PLATFORM=offscreen). Like the installer's, it lives until the
// process ends: Qt is never torn down while the process still runs code.
inline lite_installer::UiToolkit& Toolkit() {
  static lite_installer::UiToolkit* toolkit = lite_installer::CreateQtUiToolkit().release();
  return *toolkit;
}

// A brand whose UI language is `language_id`, with or without the
// redesigned dialogs.
inline std::unique_ptr<BrandPackageInfo> MakeBrand(uint16_t language_id, bool dialogs_redesign) {
  auto brand = std::make_unique<BrandPackageInfo>(u"/tmp/brand/");
  brand->ApplyBrandInfo(std::string("//c2ln\n{\"brand_id\": \"int\", \"overridden_features\": "
                                    "{\"InstallerNewIdentity2024\": {\"params\": {\"dialogsRedesign\": ") +
                        (dialogs_redesign ? "true" : "false") + "}}}}");
  brand->set_default_language(LangIdToLanguageCode(language_id));
  brand->ApplyDefaults();
  return brand;
}

// What kind 12 names as the log file in pictures and tests.
inline constexpr char16_t kSampleLogPath[] = u"/run/user/1000/lite_installer.log";

struct NamedDialog {
  std::string name;  // "notice-kind6", "classic-cancel", ...
  lite_installer::DialogModel model;
};

// Every dialog the installer can show, in `language_id`: each notice kind,
// each classic use.
inline std::vector<NamedDialog> AllDialogs(uint16_t language_id) {
  using namespace lite_installer;
  static const DistribInfoParams params;
  static const CommandLine command_line;
  const auto redesigned = MakeBrand(language_id, true);
  const auto classic = MakeBrand(language_id, false);
  const ErrorDialogFactory notices(*redesigned, params, command_line, kSampleLogPath);
  const ErrorDialogFactory classics(*classic, params, command_line, kSampleLogPath);
  std::vector<NamedDialog> dialogs;
  for (int kind : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
    dialogs.push_back(
        {"notice-kind" + std::to_string(kind), notices.CreateNoticeDialog(static_cast<NoticeKind>(kind))});
  }
  dialogs.push_back({"classic-kind0", classics.CreateNotice(NoticeKind::kNewerVersionInstalled)});
  dialogs.push_back({"classic-kind3", classics.CreateNotice(NoticeKind::kCorporateUninstallFirst)});
  dialogs.push_back({"classic-kind4", classics.CreateNotice(NoticeKind::kCorporateUpdate)});
  dialogs.push_back({"classic-cancel", classics.CreateCancelConfirmation()});
  dialogs.push_back({"classic-disk-space", CreateDiskSpaceNotice(language_id)});
  return dialogs;
}

}  // namespace qt_test
