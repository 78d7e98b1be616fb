#pragma once
// The drive box and the directory list that work together, over the desktop machine's
// drives and folders (C: is its drive_c folder) or the host's own folders. The directory
// window uses them, and pages do as TPSDriveCombo and TPSDirList.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "setup/wizard/stock.h"

namespace setup::wizard {

// A tree of folders shown as a list: the drive's root, the folders down to the current one
// (open-folder pictures), then the current folder's subfolders. Double-clicking an entry (or
// Enter) moves into it.
class TNewDirectoryListBox : public QListWidget {
 public:
  TNewDirectoryListBox(platform::machine::Machine& desktop, QWidget* parent = nullptr);
  TNewDirectoryListBox(std::shared_ptr<const FolderSource> folders, QWidget* parent = nullptr);
  const std::u16string& Directory() const { return directory_; }
  // Moves to a folder; false (and nothing changes) when it does not exist.
  bool SetDirectory(const std::u16string& folder);
  // Lists the current folder again (after a folder was made in it).
  void Refresh();
  // A label that shows the current folder.
  void SetDirLabel(QLabel* label);
  // Called whenever the current folder changes.
  std::function<void(const std::u16string&)> onChange;

 private:
  std::shared_ptr<const FolderSource> folders_;
  std::u16string directory_;
  QLabel* dirLabel_ = nullptr;
};

// The desktop's drives as "c: LABEL"; choosing one moves the linked directory list to it.
class TNewDriveComboBox : public QComboBox {
 public:
  TNewDriveComboBox(platform::machine::Machine& desktop, QWidget* parent = nullptr);
  TNewDriveComboBox(std::shared_ptr<const FolderSource> folders, QWidget* parent = nullptr);
  void SetDirList(TNewDirectoryListBox* list);
  // Upper-case letters and labels instead of lower-case ones.
  void SetTextCase(bool upper);
  // The drive letter shown ('C'); 0 when none.
  char16_t Drive() const;
  void SetDrive(char16_t letter);

 private:
  void Fill();
  std::shared_ptr<const FolderSource> folders_;
  TNewDirectoryListBox* dirList_ = nullptr;
  bool upper_ = false;
};

}  // namespace setup::wizard
