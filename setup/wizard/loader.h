#pragma once
// The windows of the start-up: the loader window with its one line of text, the splash
// window showing the package's bitmap, and the Qt side of the start-up's user interface.
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <memory>

#include "setup/startup/startup.h"

namespace setup::wizard {

// "… Setup is starting, please wait…": white bold 8-point text on a dark panel.
class TfrmSetupLoader : public QWidget {
 public:
  explicit TfrmSetupLoader(const startup::LoaderSettings& settings);
  QLabel* lblMsg() const { return lblMsg_; }

 protected:
  // Placed once the window's frame is known: centred, or beside the splash.
  void showEvent(QShowEvent* event) override;

 private:
  void Place();
  QLabel* lblMsg_;
  bool besideSplash_;
};

// The package's splash bitmap in a window of its size, centred on the screen.
class TfrmSplashBitmapForm : public QWidget {
 public:
  TfrmSplashBitmapForm(const QPixmap& bitmap, const QString& caption);
  QLabel* imgSplash() const { return imgSplash_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* imgSplash_;
};

class QtStartupUi : public startup::StartupUi {
 public:
  QtStartupUi();
  ~QtStartupUi() override;

  void SetTitle(const std::u16string& title) override;
  std::u16string Title() const override;
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) override;
  void ShowLoader(const startup::LoaderSettings& settings) override;
  bool ShowSplash(const std::filesystem::path& bitmap, const std::u16string& caption) override;
  void Wait(int milliseconds) override;
  void ProcessEvents() override;
  void CloseWindows() override;
  engine::DisplayInfo Display() override;

  TfrmSetupLoader* Loader() const { return loader_.get(); }
  TfrmSplashBitmapForm* Splash() const { return splash_.get(); }

 private:
  std::unique_ptr<TfrmSetupLoader> loader_;
  std::unique_ptr<TfrmSplashBitmapForm> splash_;
};

}  // namespace setup::wizard
