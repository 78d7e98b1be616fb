/*
 * Checks the callback StartConnectionProgress returns: progress(false) shows one window captioned
 * by the first function's result, with the second function's text as a bold label, and sets a wait
 * cursor; progress(true) takes both away. The test points CESUITE_SCREENSHOTS at a fresh folder so
 * the shown window's screenshot can be checked, and puts the variable back as it was at the end. A
 * third argument sets the label's font face.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QImage>

#include "platform/testing/testing.h"
#include "platform/ui/ui.h"
#include "setup/device/connection_window.h"
#include "setup/device/connection_window_qt.h"

namespace {

using setup::device::ShownStartConnectionWindow;

TEST(StartConnectionWindow, ShowsTheMessageUnderTheProductNameAndCannotBeClosed) {
  const auto shots = platform::testing::NewTempDir("shots");
  // An unset variable is kept as the empty string, which the end of the test turns back into
  // unsetting it.
  const std::string previous = std::getenv("CESUITE_SCREENSHOTS") ? std::getenv("CESUITE_SCREENSHOTS") : "";
  setenv("CESUITE_SCREENSHOTS", shots.c_str(), 1);
  int captions = 0;
  // The caption function counts its calls, so the test can tell the caption is asked for only when
  // the window is shown, and only once.
  auto progress = setup::device::StartConnectionProgress(
      [&captions] { return ++captions, std::u16string(u"Demo Suite"); },
      [] { return std::u16string(u"Connecting to Windows CE device..."); });
  // Making the callback shows nothing; a window exists only after progress(false).
  EXPECT_EQ(ShownStartConnectionWindow(), nullptr);
  progress(false);
  auto* window = ShownStartConnectionWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(captions, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Demo Suite");
  EXPECT_EQ(window->size(), QSize(301, 45));
  EXPECT_EQ(window->lblMsg()->text(), "Connecting to Windows CE device...");
  EXPECT_EQ(window->lblMsg()->geometry(), QRect(15, 15, 272, 14));
  EXPECT_TRUE(window->lblMsg()->font().bold());
  EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
            Qt::WaitCursor);
  // The user's close is refused.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  // The screenshot shows the window with its text.
  QImage shot(QDir(QString::fromStdString(shots.string())).filePath("startceconnection.png"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(301, 45));
  int dark = 0;
  // The scanned area, x 15 to 286 and y 15 to 28, is exactly the label geometry asserted above, so
  // dark pixels there come from the message text.
  for (int y = 15; y < 29; ++y) {
    for (int x = 15; x < 287; ++x) dark += qGray(shot.pixel(x, y)) < 96;
  }
  EXPECT_GT(dark, 100);  // the bold text is there
  // A copy is kept in the scratch folder so the screenshot can be looked at after the run.
  shot.save(QString::fromStdString((platform::testing::ScratchDir() / "startceconnection.png").string()));
  progress(true);
  EXPECT_EQ(ShownStartConnectionWindow(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  progress(true);  // ending twice does nothing

  // The package's font face, when given, with the text still bold.
  auto withFont = setup::device::StartConnectionProgress([] { return std::u16string(u"Demo"); },
                                                         [] { return std::u16string(u"Wait"); }, u"DejaVu Serif");
  withFont(false);
  ASSERT_NE(ShownStartConnectionWindow(), nullptr);
  EXPECT_EQ(ShownStartConnectionWindow()->lblMsg()->font().family(), "DejaVu Serif");
  EXPECT_TRUE(ShownStartConnectionWindow()->lblMsg()->font().bold());
  withFont(true);
  // Restores the variable saved at the start; an empty saved value means it was unset.
  if (previous.empty())
    unsetenv("CESUITE_SCREENSHOTS");
  else
    setenv("CESUITE_SCREENSHOTS", previous.c_str(), 1);
}

}  // namespace
