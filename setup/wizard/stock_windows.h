#pragma once
// The setup's small stock windows on Qt.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "setup/install/install.h"

namespace setup::wizard {

// Asks for the folder that holds the next volume of the install archive. Answers 1 (OK)
// once the volume is found in the folder typed, 2 (Cancel) otherwise.
class TfrmNeedDisk : public QDialog {
 public:
  TfrmNeedDisk(const engine::NextVolumeRequest& request, QWidget* parent = nullptr);
  QLabel* imgDisks;
  QLabel* lblMsg;
  QLabel* lblPath;
  QLineEdit* txtPath;
  QPushButton* btnBrowse;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  // The volume found by OK.
  const std::filesystem::path& Volume() const { return volume_; }
  // Shows the window modally (unattended: presses OK once, then gives up) and returns
  // whether the volume was found.
  bool Ask();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ok();
  void Browse();
  engine::NextVolumeRequest request_;
  std::filesystem::path volume_;
  bool shot_ = false;
};

}  // namespace setup::wizard
