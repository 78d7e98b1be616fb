/*
 * Builds the two start-up windows and the Qt side of the start-up interface. The loader shows one
 * word-wrapped line of white bold text on a dark panel. It is sized from that text and placed
 * either centred or near the screen's bottom-right corner beside a splash. The splash shows a
 * bitmap at its own size, centred. QtStartupUi owns both windows until CloseWindows, pumps pending
 * events after showing each so they paint at once, and reports the display that the requirement
 * checks compare with.
 */
#include "setup/wizard/loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QThread>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/wizard/driver.h"

namespace setup::wizard {

namespace {

QString ToQString(const std::u16string& s) { return QString::fromStdU16String(s); }

// The primary screen's full geometry; with no screen, a 1024 by 768 area at the origin, so
// placement still yields a position.
QRect ScreenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

constexpr int kSplashRightGap = 32;   // the loader beside a splash: from the screen's right
constexpr int kSplashBottomGap = 48;  // and bottom edges

}  // namespace

TfrmSetupLoader::TfrmSetupLoader(const startup::LoaderSettings& settings) : besideSplash_(settings.besideSplash) {
  setObjectName("frmSetupLoader");
  setWindowTitle(ToQString(settings.caption));
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
  setPalette(background);

  lblMsg_ = new QLabel(ToQString(settings.text), this);
  lblMsg_->setObjectName("lblMsg");
  QFont font = lblMsg_->font();
  if (settings.packageFont) {  // the package's font first; white, bold and 8 points over it
    const auto& f = *settings.packageFont;
    if (!f.face.empty()) font.setFamily(QString::fromStdU16String(platform::text::AnsiToWide(f.face, settings.codePage)));
    // Only the italic, underline and strike-out bits of the package's style are taken; bold and
    // the 8-point size are forced below whatever the package says.
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
  }
  font.setBold(true);
  font.setPointSize(8);
  lblMsg_->setFont(font);
  QPalette white = lblMsg_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  lblMsg_->setPalette(white);
  lblMsg_->setWordWrap(true);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->addWidget(lblMsg_);
  // The width is the text's one-line width plus 48, clamped to 240..480: a 100-pixel text gives
  // 240, a 600-pixel one gives 480 and wraps; adjustSize then picks the height for that width.
  int textWidth = QFontMetrics(font).horizontalAdvance(lblMsg_->text());
  setFixedWidth(std::clamp(textWidth + 48, 240, 480));
  adjustSize();
  // A first placement before showing; frameGeometry may not yet include the window frame, so
  // showEvent places it again.
  Place();
}

void TfrmSetupLoader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Place();
}

void TfrmSetupLoader::Place() {
  QRect screen = ScreenArea();
  QRect frame = frameGeometry();
  // Beside a splash, the frame's right edge ends kSplashRightGap pixels in from the screen's last
  // column; the +1 is because right() is width minus one. On a screen whose right() is 1023, a
  // 300-wide frame gets x = 1023 - 32 - 300 + 1 = 692 and spans 692..991.
  QPoint topLeft = besideSplash_ ? QPoint(screen.right() - kSplashRightGap - frame.width() + 1,
                                          screen.bottom() - kSplashBottomGap - frame.height() + 1)
                                 : screen.center() - QPoint(frame.width() / 2, frame.height() / 2);
  move(topLeft);  // a window's position is its frame's corner
}

TfrmSplashBitmapForm::TfrmSplashBitmapForm(const QPixmap& bitmap, const QString& caption) {
  setObjectName("frmSplashBitmapForm");
  setWindowTitle(caption);
  imgSplash_ = new QLabel(this);
  imgSplash_->setObjectName("imgSplash");
  imgSplash_->setPixmap(bitmap);
  imgSplash_->setGeometry(0, 0, bitmap.width(), bitmap.height());
  setFixedSize(bitmap.size());
  move(ScreenArea().center() - QPoint(bitmap.width() / 2, bitmap.height() / 2));
}

void TfrmSplashBitmapForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QRect frame = frameGeometry();
  // Centred again from the real frame once shown; the constructor could only centre on the
  // bitmap's size.
  move(ScreenArea().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

QtStartupUi::QtStartupUi() { platform::ui::EnsureApplication(); }
QtStartupUi::~QtStartupUi() = default;

void QtStartupUi::SetTitle(const std::u16string& title) {
  platform::ui::SetApplicationTitle(title);
  QApplication::setApplicationDisplayName(ToQString(title));
}

std::u16string QtStartupUi::Title() const { return platform::ui::ApplicationTitle(); }

int QtStartupUi::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) {
  return platform::ui::MessageBox(nullptr, text, caption, style);
}

void QtStartupUi::ShowLoader(const startup::LoaderSettings& settings) {
  loader_ = std::make_unique<TfrmSetupLoader>(settings);
  loader_->show();
  // Pumps events so the loader is painted now rather than whenever the event loop next runs.
  ProcessEvents();
}

bool QtStartupUi::ShowSplash(const std::filesystem::path& bitmap, const std::u16string& caption) {
  QPixmap pixmap(QString::fromStdString(bitmap.string()));
  if (pixmap.isNull()) return false;  // not a picture Qt can read: no splash
  splash_ = std::make_unique<TfrmSplashBitmapForm>(pixmap, ToQString(caption));
  splash_->show();
  ProcessEvents();
  return true;
}

void QtStartupUi::Wait(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // Events are pumped every 10 ms until the time has passed, so the wait can overrun by about one
  // sleep; zero or negative waits return at once.
  while (timer.elapsed() < milliseconds) {
    ProcessEvents();
    QThread::msleep(10);
  }
}

void QtStartupUi::ProcessEvents() { platform::ui::ProcessPendingEvents(); }

void QtStartupUi::CloseWindows() {
  // Both pointers become empty, so Loader and Splash return null afterwards.
  splash_.reset();
  loader_.reset();
}

engine::DisplayInfo QtStartupUi::Display() {
  // %ScreenWidth%, %ScreenHeight% and %ColorDepth% say what the requirement checks compare
  // with: the host's screen unless the desktop machine's settings say otherwise.
  QScreen* screen = QGuiApplication::primaryScreen();
  engine::DisplayInfo host;
  // Without a primary screen, the host values stay DisplayInfo's defaults before the desktop
  // machine's settings are applied.
  if (screen) host = {screen->geometry().width(), screen->geometry().height(), screen->depth()};
  return DesktopDisplay(platform::machine::Machine::Desktop(), host);
}

}  // namespace setup::wizard
