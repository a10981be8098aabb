// Opening an installer dialog against the floor of the window toolkit: a
// bare frameless QWidget showing one picture, in the same run.
//
// Each iteration of either case decodes its pictures from the program's own
// resources, builds the window, shows it and paints it completely, then
// closes it. The dialog is the general-failure notice (title, text, two
// stretched buttons, the close button, eight shadow pieces) at scale 1; the
// bare window paints the notice background picture. Before the benchmarks,
// the first dialog of the process is timed once from a UI that has just
// started (the goal: under 100 ms). At the end the ratio dialog / bare
// window is printed.
//
// Runs on QT_QPA_PLATFORM=offscreen unless a platform or display is set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config/brand_package_info.h"
#include "config/distrib_info_params.h"
#include "cmdline/command_line.h"
#include "platform/resources.h"
#include "ui/dialog_actions.h"
#include "ui/dialog_model.h"
#include "ui/qt/dialog_view.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/ui_images.h"

namespace {

using lite_installer::DialogModel;
using Clock = std::chrono::steady_clock;

lite_installer::UiToolkit* g_toolkit = nullptr;
double g_dialog_ms = 0;
double g_bare_ms = 0;

class NoActions : public lite_installer::DialogActionRunner {
 public:
  bool OpenUrl(const std::string&) override { return true; }
  bool StartInstalledBrowser() override { return true; }
};

const DialogModel& Kind6() {
  static const DialogModel model = [] {
    BrandPackageInfo brand(u"/tmp/");
    brand.ApplyDefaults();
    const DistribInfoParams params;
    const lite_installer::CommandLine command_line;
    return lite_installer::ErrorDialogFactory(brand, params, command_line, u"/tmp/lite_installer.log")
        .CreateNoticeDialog(lite_installer::NoticeKind::kGeneralFailure);
  }();
  return model;
}

void OpenDialogOnce() {
  NoActions actions;
  lite_installer::DialogView view(Kind6(), actions, *g_toolkit, 1.0);
  view.show();
  view.repaint();
  QCoreApplication::processEvents();
}

// A frameless window whose whole content is one picture.
class ImageWindow : public QWidget {
 public:
  explicit ImageWindow(QImage image) : image_(std::move(image)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(image_.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(rect(), image_);
  }

 private:
  QImage image_;
};

void OpenBareWindowOnce() {
  const std::string_view bytes = platform::FindOwnResource(platform::kResourceTypeRcData,
                                                           static_cast<uint16_t>(lite_installer::kNoticeBackground));
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  ImageWindow window(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  window.show();
  window.repaint();
  QCoreApplication::processEvents();
}

template <void (*Open)(), double* kResult>
void BM_Open(benchmark::State& state) {
  const auto start = Clock::now();
  for (auto _ : state) Open();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  *kResult = ms / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Open<OpenDialogOnce, &g_dialog_ms>)->Name("NoticeDialog")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open<OpenBareWindowOnce, &g_bare_ms>)
    ->Name("BareImageWindow")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const auto ui_start = Clock::now();
  std::unique_ptr<lite_installer::UiToolkit> toolkit = lite_installer::CreateQtUiToolkit();
  if (!toolkit) {
    std::fprintf(stderr, "dialog_open_bench: no display\n");
    return 1;
  }
  g_toolkit = toolkit.get();
  const auto ui_ready = Clock::now();
  OpenDialogOnce();
  const auto first_dialog = Clock::now();
  std::printf("UI start (QApplication, fonts): %.1f ms; first dialog after it: %.1f ms (goal < 100 ms)\n",
              std::chrono::duration<double, std::milli>(ui_ready - ui_start).count(),
              std::chrono::duration<double, std::milli>(first_dialog - ui_ready).count());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bare_ms > 0 && g_dialog_ms > 0) {
    std::printf("dialog open %.2f ms, bare image window %.2f ms, ratio %.2f\n", g_dialog_ms, g_bare_ms,
                g_dialog_ms / g_bare_ms);
  }
  g_toolkit = nullptr;
  toolkit.release();  // Qt stays up until the process ends, as in the installer
  return 0;
}
