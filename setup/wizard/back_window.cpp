/*
 * Builds and paints the window behind the wizard. The constructor turns the package's background
 * entries into text or picture items. ShowInMode sizes and shows the window for the package's
 * window mode, and paintEvent fills a colour or a gradient and then stacks the items downward.
 * Host makes the main window a dialog over this one, after which Composite can capture both in one
 * pixmap. Close requests go to onClose when it is set.
 */
#include "setup/wizard/back_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "platform/text/text.h"
#include "setup/wizard/background.h"
#include "setup/wizard/page_controls.h"

namespace setup::wizard {

namespace {

QColor FromColorRef(std::uint32_t value, const QPalette& palette) { return ColorFromValue(value, palette); }

}  // namespace

TfrmBackWindow::TfrmBackWindow(const package::Package& package, engine::SetupVariables& variables, unsigned codePage,
                               std::function<std::filesystem::path(const std::u16string&)> picture)
    : package_(package) {
  setObjectName("frmBackWindow");
  setWindowTitle(QString::fromStdU16String(variables.Expand(variables.Wide(package.properties.windowTitle))));
  for (const auto& back : package.backItems) {
    Item item;
    // Kind 0 is text; any other kind is handled as a picture.
    item.text = back.kind == 0;
    item.align = back.option1;
    item.value = back.value;
    if (item.text) {
      item.caption = QString::fromStdU16String(variables.Expand(variables.Wide(back.text)));
      item.font = FontFromBlock(back.font, codePage, font());
      item.color = FromColorRef(back.font.color, palette());
    } else if (picture) {
      std::filesystem::path file = picture(variables.Wide(back.text));
      if (!file.empty()) item.picture.load(QString::fromStdString(file.string()));
      if (item.picture.isNull()) continue;  // no such picture: nothing to place
    }
    items_.push_back(std::move(item));
  }
}

void TfrmBackWindow::ShowInMode() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024 by 768 area at 0,0 is assumed.
  QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  Rect r = BackWindowRect(package_.properties.windowMode, area.width(), area.height());
  if (package_.properties.windowMode == 1) setWindowFlag(Qt::FramelessWindowHint);
  // BackWindowRect works in screen-relative numbers, so the screen's origin is added.
  setGeometry(area.x() + r.x, area.y() + r.y, r.width, r.height);
  // Mode 0 is shown maximized; every other mode is shown at the computed geometry.
  if (package_.properties.windowMode == 0) {
    showMaximized();
  } else {
    show();
  }
}

void TfrmBackWindow::Host(QWidget* main) {
  main_ = main;
  // A window of its own over this one: it keeps its caption and stays on top of it.
  main->setParent(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

QPixmap TfrmBackWindow::Composite() const {
  // grab() is not const, hence the cast; it only renders the window.
  QPixmap shot = const_cast<TfrmBackWindow*>(this)->grab();
  if (main_ && main_->isVisible()) {
    QPainter p(&shot);
    // The main window's position is made relative to this window before its own grab is drawn over
    // the shot.
    QPoint at = main_->geometry().topLeft() - geometry().topLeft();
    p.drawPixmap(at, main_->grab());
  }
  return shot;
}

void TfrmBackWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& props = package_.properties;
  // The gradient is used only when the two colours differ, blended from their low 24 bits.
  if (props.gradientColor != props.color) {
    auto colors = GradientColors(props.color & 0xFFFFFF, props.gradientColor & 0xFFFFFF);
    for (int band = 0; band < 64; ++band) {
      // Integer band edges cover every row without gaps, since each band's bottom is the next
      // band's top. With a height of 100, band 0 covers row 0 and band 1 covers rows 1 and 2.
      const int top = band * height() / 64, bottom = (band + 1) * height() / 64;
      p.fillRect(0, top, width(), bottom - top, FromColorRef(colors[static_cast<std::size_t>(band)], palette()));
    }
  } else {
    p.fillRect(rect(), FromColorRef(props.color, palette()));
  }
  // Items start kBackMargin from the top, and each one starts kBackGap below the bottom of the one
  // before.
  int top = kBackMargin;
  for (const auto& item : items_) {
    if (item.text) {
      QFontMetrics metrics(item.font);
      // Measured with no flags, so a caption with line breaks is measured as several lines.
      QSize size = metrics.size(0, item.caption);
      Rect r = PlaceBackItem(width(), top, size.width(), size.height(), item.align, item.value);
      p.setFont(item.font);
      p.setPen(item.color);
      p.drawText(QRect(r.x, r.y, r.width, r.height), Qt::AlignLeft | Qt::AlignTop, item.caption);
      top = r.y + r.height + kBackGap;
    } else {
      Rect r = PlaceBackItem(width(), top, item.picture.width(), item.picture.height(), item.align, item.value);
      p.drawPixmap(r.x, r.y, item.picture);
      top = r.y + r.height + kBackGap;
    }
  }
}

void TfrmBackWindow::closeEvent(QCloseEvent* event) {
  if (onClose) {
    event->ignore();  // the wizard's close rules decide
    onClose();
    return;
  }
  event->accept();
}

}  // namespace setup::wizard
