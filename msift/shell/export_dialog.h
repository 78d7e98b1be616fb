#pragma once
// The "Export message" dialog: the device's stores and folders, the messages of a folder to
// pick from, and the file page that writes them as text.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "msift/textexport/export_text.h"
#include "platform/mapi/mapi.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace msift::shell {

class CExportDlg : public QDialog {
 public:
  enum Page { kFolderPage = 0, kMessagePage = 1, kFilePage = 2 };

  explicit CExportDlg(QWidget* parent = nullptr);
  ~CExportDlg() override;

  int currentPage() const;
  QTreeWidget* folderTree() const { return folders_; }
  QTreeWidget* messageList() const { return messages_; }
  QLineEdit* pathEdit() const { return path_; }
  QCheckBox* singleFileCheck() const { return singleFile_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* saveButton() const { return save_; }
  // The files the last Save wrote.
  const std::vector<std::u16string>& writtenFiles() const { return written_; }

 private:
  struct FolderRef {
    std::size_t store;
    platform::mapi::EntryId id;
    std::vector<std::u16string> path;  // folder names below the store
  };

  void FillFolderTree();
  void AddFolderItems(void* parentItem, std::size_t store, const std::vector<textexport::FolderNode>& folders,
                      const std::vector<std::u16string>& path);
  const FolderRef* SelectedFolder() const;
  bool UseFolder(const FolderRef& folder);
  void OnOpen();
  void OnExport();
  void OnBrowse();
  void OnSave();
  void ShowPage(Page page);

  std::unique_ptr<platform::mapi::Session> session_;
  std::vector<textexport::StoreNode> stores_;
  std::vector<FolderRef> folderRefs_;
  // The folder being exported and its messages in contents-table order.
  std::unique_ptr<platform::mapi::MsgStore> store_;
  std::vector<textexport::StoredMessage> folderMessages_;
  std::vector<int> chosen_;  // 1-based positions of the messages to export
  std::vector<std::u16string> written_;

  QStackedWidget* pages_;
  QTreeWidget* folders_;
  QTreeWidget* messages_;
  QLineEdit* path_;
  QCheckBox* singleFile_;
  QPushButton* browse_;
  QPushButton* save_;
  QPushButton* open_;
  QPushButton* export_;
};

}  // namespace msift::shell
