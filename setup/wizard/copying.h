#pragma once
// TfrmCopyingFiles: the progress window of an install without an "INSTALL" page (a heading,
// the current file, a progress bar and a cancel button), and the install's questions on Qt.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "setup/install/install.h"

namespace setup::wizard {

class TfrmCopyingFiles : public QWidget {
 public:
  TfrmCopyingFiles();
  QLabel* lblMsg;
  QLabel* lblFile;
  QProgressBar* pbCopy;
  QPushButton* btnCancel;
  // Set by the cancel button once the user confirmed; the handler is called then.
  bool cancelRequested = false;
  std::function<void()> onCancel;
  std::u16string confirmText;  // message 9: asked before cancelling
  std::u16string caption;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AskCancel();
};

// The install's user interface on Qt: the copying window, message boxes and the file prompt.
class QtInstallUi : public engine::InstallWindow {
 public:
  QtInstallUi(std::u16string caption, std::u16string cancelText, std::u16string confirmText, bool topmost);
  ~QtInstallUi() override;
  void Show() override;
  void SetStatus(const std::u16string& text) override;
  void SetDetail(const std::u16string& text) override;
  void SetPosition(int percent) override;
  void ProcessEvents() override;
  void SetCancelHandler(std::function<void()> handler) override;
  void Close() override;
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) override;
  int AskFileOverwrite(const engine::OverwriteQuestion& question) override;
  bool AskNextVolume(const engine::NextVolumeRequest& request, std::filesystem::path& volume) override;
  TfrmCopyingFiles* Window() { return window_; }

 private:
  TfrmCopyingFiles* window_ = nullptr;
};

}  // namespace setup::wizard
