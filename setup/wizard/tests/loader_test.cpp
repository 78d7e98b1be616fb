// The start-up windows on Qt's offscreen platform; screenshots go to the test's scratch folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include "platform/testing/testing.h"
#include "setup/wizard/loader.h"

namespace pk = setup::package;

namespace setup::wizard {
namespace {

QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

// Renders the widget off screen with grab() and writes it into the test's scratch folder, where Qt
// picks the image format from the file name's extension. A failed save is a non-fatal expectation
// that names the file, so the remaining checks still run.
void Save(QWidget& widget, const std::string& name) {
  std::filesystem::path file = platform::testing::ScratchDir() / name;
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(file.string()))) << file;
}

// Holds the text and caption that every loader test shares; each test then changes only the field
// it checks.
setup::startup::LoaderSettings Settings() {
  setup::startup::LoaderSettings settings;
  settings.text = u"ACME Demo Setup is starting, please wait...";
  settings.caption = u"Demo Installer";
  return settings;
}

TEST(Loader, WhiteBoldEightPointTextCentredOnTheScreen) {
  QtStartupUi ui;  // makes the application
  setup::startup::LoaderSettings settings = Settings();
  // Gives the package's face, a 14-point size, a colour and a style value. The checks below show
  // how they are used: the face and the italic style are kept, while the size is forced to 8, bold
  // is added and the colour is replaced by white.
  settings.packageFont = pk::FontBlock{"DejaVu Serif", 14, 0x0000FF, 2, 0};
  TfrmSetupLoader loader(settings);
  loader.show();
  // Lets the pending show and move events run, so the geometry and grab below see the window as
  // placed on the screen.
  QApplication::processEvents();

  EXPECT_EQ(loader.windowTitle(), "Demo Installer");
  EXPECT_EQ(loader.lblMsg()->text(), "ACME Demo Setup is starting, please wait...");
  QFont font = loader.lblMsg()->font();
  EXPECT_TRUE(font.bold());
  EXPECT_EQ(font.pointSize(), 8);         // the package's 14 points give way
  EXPECT_TRUE(font.italic());             // its style stays
  EXPECT_EQ(font.family(), "DejaVu Serif");
  EXPECT_EQ(loader.lblMsg()->palette().color(QPalette::WindowText), QColor(Qt::white));
  // A distance of up to 2 allows the centre to be off by one pixel on each axis, as happens when
  // an odd size is halved.
  EXPECT_LE((loader.frameGeometry().center() - Screen().center()).manhattanLength(), 2);
  // The label must be at least as wide as its text measured in its own font, so the message is
  // shown unclipped.
  EXPECT_GE(loader.lblMsg()->width(), loader.lblMsg()->fontMetrics().horizontalAdvance(loader.lblMsg()->text()));

  // The panel is dark and the text white: both show in the picture.
  QImage shot = loader.grab().toImage();
  // Counts near-white pixels (grey above 200). More than 20 of them shows that the text was
  // actually painted.
  int white = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) white += qGray(shot.pixel(x, y)) > 200;
  }
  EXPECT_GT(white, 20);
  // Pixel (2,2) lies in the panel's corner, away from the text, so it must be exactly the panel
  // colour.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(0, 0, 0x80));
  Save(loader, "loader.png");
}

TEST(Loader, BesideASplashItSitsAtTheBottomRight) {
  QtStartupUi ui;
  setup::startup::LoaderSettings settings = Settings();
  settings.besideSplash = true;
  TfrmSetupLoader loader(settings);
  loader.show();
  QApplication::processEvents();
  // QRect's right() and bottom() are the last pixel inside the frame, so these are margins of 32
  // and 48 pixels from the screen's last column and row.
  EXPECT_EQ(loader.frameGeometry().right(), Screen().right() - 32);
  EXPECT_EQ(loader.frameGeometry().bottom(), Screen().bottom() - 48);
  EXPECT_EQ(loader.lblMsg()->font().family(), QApplication::font().family());  // no package font: its own
  Save(loader, "loader-beside-splash.png");
}

TEST(Splash, TheBitmapInAWindowOfItsSizeCentred) {
  QtStartupUi ui;
  QImage picture(240, 120, QImage::Format_RGB32);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 240, 0);
  gradient.setColorAt(0, QColor(0, 60, 160));
  gradient.setColorAt(1, QColor(0, 160, 220));
  painter.fillRect(picture.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont("DejaVu Sans", 16, QFont::Bold));
  painter.drawText(picture.rect(), Qt::AlignCenter, "Demo 2.0");
  painter.end();
  std::filesystem::path file = platform::testing::ScratchDir() / "splash.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "BMP"));

  // ShowSplash loads the bitmap and returns whether a splash window was made. The window then
  // takes the picture's exact size, 240 by 120.
  ASSERT_TRUE(ui.ShowSplash(file, u"Demo Installer"));
  TfrmSplashBitmapForm* splash = ui.Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->size(), QSize(240, 120));
  EXPECT_EQ(splash->windowTitle(), "Demo Installer");
  EXPECT_LE((splash->geometry().center() - Screen().center()).manhattanLength(), 2);
  // A pixel of the grabbed window equals the source picture's pixel, so the bitmap is shown
  // unscaled at the window's origin.
  EXPECT_EQ(splash->grab().toImage().pixelColor(5, 5), picture.pixelColor(5, 5));
  Save(*splash, "splash.png");

  // After CloseWindows no splash is held any more, so Splash() returns null.
  ui.CloseWindows();
  EXPECT_EQ(ui.Splash(), nullptr);
  // The file starts with the BMP signature but has no image data. ShowSplash must then return
  // false instead of showing anything.
  platform::testing::WriteFileBytes(platform::testing::ScratchDir() / "not-a-picture.bmp", "BM but no more");
  EXPECT_FALSE(ui.ShowSplash(platform::testing::ScratchDir() / "not-a-picture.bmp", u"x"));
}

TEST(StartupUi, ReportsTheScreen) {
  QtStartupUi ui;
  auto display = ui.Display();
  EXPECT_EQ(display.width, Screen().width());
  EXPECT_EQ(display.height, Screen().height());
  // Width and height must match the primary screen exactly; the colour depth is only required to
  // be positive.
  EXPECT_GT(display.colorDepth, 0);
}

}  // namespace
}  // namespace setup::wizard
