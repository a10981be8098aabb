#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <cmath>

#include "platform/resources.h"
#include "ui/dialog_actions.h"
#include "ui/dialog_model.h"
#include "ui/main_window.h"
#include "platform/display.h"
#include "ui/qt/dialog_view.h"
#include "ui/qt/main_window_qt.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_image.h"
#include "ui/ui_images.h"
#include "ui/ui_scale.h"

namespace lite_installer {

namespace {

// The window icon: every size of icon group 900 (the desktop picks the
// big and the small one); no icon when the group is missing.
QIcon LoadWindowIcon() {
  const std::string_view bytes =
      platform::FindOwnResource(platform::kResourceTypeGroupIcon, static_cast<uint16_t>(kWindowIconGroup));
  QIcon icon;
  if (bytes.empty()) return icon;
  QBuffer buffer;
  buffer.setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  do {
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return icon;
}

}  // namespace

QtUiToolkit::QtUiToolkit() = default;
QtUiToolkit::~QtUiToolkit() { fonts_.reset(); }

std::shared_ptr<const DecodedImage> QtUiToolkit::DecodeImage(std::string_view bytes) { return DecodeQtImage(bytes); }

std::shared_ptr<const DecodedImage> QtUiToolkit::ResizeImage(const DecodedImage& image, Size size) {
  const auto* qt_image = dynamic_cast<const QtDecodedImage*>(&image);
  if (!qt_image || size.width <= 0 || size.height <= 0) return nullptr;
  // QImage is safe to use off the GUI thread; smooth scaling of a
  // premultiplied picture stays premultiplied.
  return std::make_shared<QtDecodedImage>(
      qt_image->image().scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::optional<FontLoader::AddedFont> QtUiToolkit::AddFontFromData(std::string_view bytes) {
  const int id =
      QFontDatabase::addApplicationFontFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (id < 0) return std::nullopt;
  const qsizetype families = QFontDatabase::applicationFontFamilies(id).size();
  return AddedFont{id, families > 0 ? static_cast<int>(families) : 1};
}

void QtUiToolkit::RemoveFont(int handle) { QFontDatabase::removeApplicationFont(handle); }

Size QtUiToolkit::MeasureLine(const FontSpec& font, std::u16string_view text) {
  const QFont qfont = ToQFont(font);
  const QString line = ToQString(text);
  const QFontMetrics metrics(qfont);
  // The advance keeps trailing blanks (words are placed by it); it is
  // fractional, and the text as drawn may reach a pixel further: the box
  // takes whichever is wider, so no text is clipped by its own box.
  const int advance = static_cast<int>(std::ceil(QFontMetricsF(qfont).horizontalAdvance(line)));
  const int drawn = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, line).width();
  return {std::max(advance, drawn), metrics.height()};
}

Size QtUiToolkit::MeasureText(const FontSpec& font, std::u16string_view text, int wrap_width) {
  const QFontMetrics metrics(ToQFont(font));
  const int flags = wrap_width > 0 ? Qt::TextWordWrap : 0;
  const QRect bounds(0, 0, wrap_width > 0 ? wrap_width : 1 << 20, 1 << 20);
  const QRect used = metrics.boundingRect(bounds, flags, NormalizeLineBreaks(text));
  return {used.width(), used.height()};
}

int QtUiToolkit::LogicalDpiX() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : kDefaultLogicalDpi;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxModel& box) {
  return std::make_unique<QMessageBox>(QMessageBox::Warning, ToQString(box.caption), NormalizeLineBreaks(box.text),
                                       QMessageBox::Ok);
}

void QtUiToolkit::ShowMessageBox(const MessageBoxModel& box) { BuildMessageBox(box)->exec(); }

int QtUiToolkit::RunDialog(const DialogModel& dialog, DialogActionRunner& actions) {
  DialogView view(dialog, actions, *this, GetUiScaleFactor());
  return view.Run();
}

std::unique_ptr<MainWindowView> QtUiToolkit::CreateMainWindowView(MainWindow& window) {
  static SystemDialogActionRunner system_actions;
  DialogActionRunner& actions = window.actions() ? *window.actions() : system_actions;
  return std::make_unique<MainWindowQt>(window, *this, actions);
}

std::unique_ptr<UiToolkit> CreateQtUiToolkit() {
  // Qt ends the process when its display cannot be reached: ask first.
  if (!platform::DisplayServerReachable()) return nullptr;
  // The model scales every design pixel itself: no scaling by Qt, whether
  // from the screen or from a factor set in the environment.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  static int argc = 1;
  static char program_name[] = "tavrix-lite-installer";
  static char* argv[] = {program_name, nullptr};
  auto toolkit = std::make_unique<QtUiToolkit>();
  if (!QApplication::instance()) toolkit->owned_application_ = std::make_unique<QApplication>(argc, argv);
  InitUiScaleFactor(toolkit->LogicalDpiX());
  QApplication::setWindowIcon(LoadWindowIcon());
  toolkit->fonts_ = std::make_unique<EmbeddedFonts>(toolkit.get());
  return toolkit;
}

void RegisterQtUiToolkit() { SetUiToolkitFactory(&CreateQtUiToolkit); }

}  // namespace lite_installer
