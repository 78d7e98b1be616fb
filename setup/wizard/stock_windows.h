#pragma once
// The setup's small stock windows on Qt.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/machine.h"
#include "setup/install/install.h"
#include "setup/wizard/dir_controls.h"
#include "setup/wizard/driver.h"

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
  // The directory window Browse opens, prepared: the host's folders, starting at the typed
  // folder or its nearest existing parent, the typed text in its box.
  std::unique_ptr<class TfrmDirectorySel> BrowseWindow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ok();
  void Browse();
  engine::NextVolumeRequest request_;
  std::filesystem::path volume_;
  bool shot_ = false;
};

// Asks for the name of a folder to make. Answers 1 (Add) once a name is typed that a folder
// can have, 2 (closed) otherwise.
class TfrmNewFolder : public QDialog {
 public:
  explicit TfrmNewFolder(QWidget* parent = nullptr);
  QLabel* lblFolderName;
  QLineEdit* txtFolderName;
  QPushButton* btnOK;
  // Shows the window modally (unattended: presses Add once, then gives up); the answer.
  int Ask();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ok();
  bool shot_ = false;
};

// Lets the user pick a folder of the desktop machine: a box with the folder, the directory
// list and the drive box, and a button that makes a new folder in the list's folder.
class TfrmDirectorySel : public QDialog {
 public:
  TfrmDirectorySel(platform::machine::Machine& desktop, QWidget* parent = nullptr);
  TfrmDirectorySel(std::shared_ptr<const FolderSource> folders, QWidget* parent = nullptr);
  QLabel* lblDirectory;
  QLineEdit* txtDirectory;
  QPushButton* btnNewFolder;
  QLabel* lblDirectories;
  TNewDirectoryListBox* lstDirectories;
  QLabel* lblDrives;
  TNewDriveComboBox* cmbDrives;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Caption, labels and buttons (an empty text keeps the window's own).
  void SetTexts(const FolderChoiceTexts& texts);
  void SetShowNewFolder(bool on) { showNewFolder_ = on; }
  // OK gives the typed text instead of the list's folder.
  void SetUseTypedPath(bool on) { useTypedPath_ = on; }
  // The folder offered first (may be empty).
  void SetSelected(const std::u16string& folder) { selected_ = folder; }
  // Lays the window out for its settings and moves to the folder offered; a folder offered
  // that does not exist shows "Invalid or not existent directory.".
  void Prepare();
  // The chosen folder after OK.
  const std::u16string& Selected() const { return selected_; }

  // Prepares and shows the window modally (unattended: presses OK); the chosen folder, or
  // nothing when cancelled.
  std::optional<std::u16string> Ask();
  // The New Folder button's work: asks for a name and makes the folder in the list's folder.
  void NewFolder();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ok();
  std::shared_ptr<const FolderSource> folders_;
  bool showNewFolder_ = true;
  bool useTypedPath_ = false;
  std::u16string selected_;
  bool shot_ = false;
};

// Hosts a secondary page that a script shows: the caller builds the page's controls into
// pnlSecondary and sizes both. Closing it without a button answers 2.
class TfrmSecondaryDialog : public QDialog {
 public:
  explicit TfrmSecondaryDialog(QWidget* parent = nullptr);
  QWidget* pnlSecondary;
  // Runs once, after the window's first paint (the page's shown script).
  std::function<void()> onFirstPaint;
  void reject() override { done(2); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool painted_ = false;
};

}  // namespace setup::wizard
