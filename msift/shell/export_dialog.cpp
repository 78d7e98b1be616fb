/*
 * Builds a three-page dialog on a QStackedWidget whose page order matches the Page enum: a tree of
 * the stores and folders, the message list of one folder, and a file page that writes the chosen
 * messages as text. The constructor logs on through MAPI and fills the tree. Open and Export both
 * go through UseFolder, which opens the folder's store into store_ and reads its messages into
 * folderMessages_. Export records 1-based positions in chosen_, and Save reads those messages from
 * store_, writes them and accepts the dialog only when the write succeeded.
 */
#include "msift/shell/export_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::shell {

namespace mapi = platform::mapi;

namespace {

// Q copies by explicit length, so the view needs no terminator; W copies the QString's UTF-16
// units one for one.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Store rows carry -1 so that SelectedFolder returns null for them and only real folders can be
// opened or exported.
constexpr int kFolderRole = Qt::UserRole;  // index into folderRefs_, or -1 for a store

}  // namespace

// The three addWidget calls must stay in this order: ShowPage passes the Page value straight to
// setCurrentIndex.
CExportDlg::CExportDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Export message"));
  pages_ = new QStackedWidget;

  // Folder page.
  folders_ = new QTreeWidget;
  folders_->setHeaderHidden(true);
  pages_->addWidget(folders_);

  // Message page.
  messages_ = new QTreeWidget;
  messages_->setRootIsDecorated(false);
  // Column 0 holds the 1-based position, column 1 the Export check box, then From, To and Date.
  messages_->setColumnCount(5);
  messages_->setHeaderLabels({QString(), QStringLiteral("Export"), QStringLiteral("From"), QStringLiteral("To"),
                              QStringLiteral("Date")});
  messages_->header()->setStretchLastSection(false);
  pages_->addWidget(messages_);

  // File page.
  auto* filePage = new QWidget;
  auto* fileLayout = new QVBoxLayout(filePage);
  fileLayout->addWidget(new QLabel(QStringLiteral("Export messages to:")));
  auto* pathRow = new QHBoxLayout;
  path_ = new QLineEdit;
  browse_ = new QPushButton(QStringLiteral("..."));
  browse_->setFixedWidth(32);
  pathRow->addWidget(path_, 1);
  pathRow->addWidget(browse_);
  fileLayout->addLayout(pathRow);
  singleFile_ = new QCheckBox(QStringLiteral("Save messages in the single file"));
  fileLayout->addWidget(singleFile_);
  save_ = new QPushButton(QStringLiteral("Save"));
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch();
  saveRow->addWidget(save_);
  fileLayout->addLayout(saveRow);
  fileLayout->addStretch();
  pages_->addWidget(filePage);

  // The two soft keys.
  open_ = new QPushButton(QStringLiteral("Open"));
  export_ = new QPushButton(QStringLiteral("Export"));
  auto* softKeys = new QHBoxLayout;
  softKeys->addWidget(open_);
  softKeys->addStretch();
  softKeys->addWidget(export_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(softKeys);
  resize(240, 320);  // a handheld's screen

  connect(open_, &QPushButton::clicked, this, [this] { OnOpen(); });
  connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });
  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });

  // A failed logon shows an error box here, during construction, and leaves the tree empty.
  FillFolderTree();
  ShowPage(kFolderPage);
}

CExportDlg::~CExportDlg() = default;

int CExportDlg::currentPage() const { return pages_->currentIndex(); }

void CExportDlg::ShowPage(Page page) {
  // Open works only on the folder page; Export works on the folder and message pages; on the file
  // page only Save and browsing remain.
  pages_->setCurrentIndex(page);
  open_->setEnabled(page == kFolderPage);
  export_->setEnabled(page != kFilePage);
}

void CExportDlg::FillFolderTree() {
  // All three are cleared together because the role index on each tree item points into
  // folderRefs_, and the folder refs point into stores_.
  folders_->clear();
  folderRefs_.clear();
  stores_.clear();
  // MAPILogonEx is reached only when MAPIInitialize did not fail.
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session_))) {
    platform::ui::MessageBox(this, platform::text::Utf8ToWide(mapi::LastErrorText()), u"ERROR",
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  stores_ = textexport::ReadStoreTree(*session_);
  for (std::size_t s = 0; s < stores_.size(); ++s) {
    auto* root = new QTreeWidgetItem(folders_, {Q(stores_[s].name)});
    root->setData(0, kFolderRole, -1);
    // Top-level folders start with an empty path; the store name is kept apart in stores_.
    AddFolderItems(root, s, stores_[s].folders, {});
    root->setExpanded(true);
  }
}

// Depth-first: each item's role index is the size of folderRefs_ before its push_back, so it
// equals that ref's position. For a store holding Inbox with child Work, Inbox gets index 0 with
// path {Inbox} and Work gets index 1 with path {Inbox, Work}.
void CExportDlg::AddFolderItems(void* parentItem, std::size_t store, const std::vector<textexport::FolderNode>& folders,
                                const std::vector<std::u16string>& path) {
  auto* parent = static_cast<QTreeWidgetItem*>(parentItem);
  for (const auto& folder : folders) {
    std::vector<std::u16string> folderPath = path;
    folderPath.push_back(folder.name);
    auto* item = new QTreeWidgetItem(parent, {Q(folder.name)});
    item->setData(0, kFolderRole, static_cast<int>(folderRefs_.size()));
    folderRefs_.push_back({store, folder.id, folderPath});
    AddFolderItems(item, store, folder.children, folderPath);
    item->setExpanded(true);
  }
}

// The pointer points into folderRefs_ and stays valid only until FillFolderTree clears that
// vector.
const CExportDlg::FolderRef* CExportDlg::SelectedFolder() const {
  QTreeWidgetItem* item = folders_->currentItem();
  if (!item) return nullptr;
  int index = item->data(0, kFolderRole).toInt();
  if (index < 0 || static_cast<std::size_t>(index) >= folderRefs_.size()) return nullptr;
  return &folderRefs_[static_cast<std::size_t>(index)];
}

// Reads the folder's messages and prefills the export path.
bool CExportDlg::UseFolder(const FolderRef& folder) {
  // Resetting first means a failed open leaves store_ empty, and OnSave then refuses to write.
  store_.reset();
  if (mapi::FAILED(session_->OpenMsgStore(stores_[folder.store].id, mapi::MDB_NO_DIALOG | mapi::MAPI_BEST_ACCESS, store_))) {
    return false;
  }
  folderMessages_ = textexport::ReadFolderMessages(*store_, folder.id);
  path_->setText(Q(textexport::DefaultExportPath(stores_[folder.store].name, folder.path)));
  return true;
}

void CExportDlg::OnOpen() {
  if (currentPage() != kFolderPage) return;
  const FolderRef* folder = SelectedFolder();
  // A store row, no selection or a store that will not open leaves the dialog on the folder page
  // without a message.
  if (!folder || !UseFolder(*folder)) return;
  messages_->clear();
  for (std::size_t i = 0; i < folderMessages_.size(); ++i) {
    const textexport::StoredMessage& message = folderMessages_[i];
    auto* item = new QTreeWidgetItem(messages_);
    // The row number is the same 1-based position that OnExport stores in chosen_.
    item->setText(0, QString::number(static_cast<int>(i + 1)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(1, Qt::Unchecked);
    item->setText(2, Q(message.from.value_or(u"")));
    item->setText(3, Q(textexport::ToColumn(message)));
    item->setText(4, Q(textexport::DateColumn(message)));
  }
  messages_->setColumnWidth(1, 55);
  for (int column : {0, 2, 3, 4}) messages_->resizeColumnToContents(column);
  ShowPage(kMessagePage);
}

// chosen_ is rebuilt on every Export, so marks from an earlier pass are dropped. With a
// three-message folder, Export from the folder page gives {1, 2, 3}. From the message page, row r
// gives r + 1, which works only because OnOpen added the rows in folderMessages_ order. An empty
// choice still moves on to the file page.
void CExportDlg::OnExport() {
  chosen_.clear();
  if (currentPage() == kFolderPage) {
    // Every message of the selected folder.
    const FolderRef* folder = SelectedFolder();
    if (!folder || !UseFolder(*folder)) return;
    for (std::size_t i = 0; i < folderMessages_.size(); ++i) chosen_.push_back(static_cast<int>(i + 1));
  } else if (currentPage() == kMessagePage) {
    // The checked ones.
    for (int row = 0; row < messages_->topLevelItemCount(); ++row) {
      if (messages_->topLevelItem(row)->checkState(1) == Qt::Checked) chosen_.push_back(row + 1);
    }
  } else {
    return;
  }
  ShowPage(kFilePage);
}

// The line edit holds a device path. Resolve maps it to a host path where the dialog starts; an
// unresolvable path starts at the device root. The chosen host file is mapped back with
// ToWindowsPath.
void CExportDlg::OnBrowse() {
  auto& files = platform::machine::Machine::Device().Files();
  QFileDialog dialog(this, QStringLiteral("Export messages to"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (auto host = files.Resolve(W(path_->text()))) {
    dialog.setDirectory(QString::fromStdString(host->parent_path().string()));
    dialog.selectFile(QString::fromStdString(host->filename().string()));
  } else {
    dialog.setDirectory(QString::fromStdString(files.Root().string()));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  auto windowsPath = files.ToWindowsPath(dialog.selectedFiles().front().toStdString());
  // A file outside the device's file tree has no device path, so the edit keeps its old text.
  if (!windowsPath) {
    platform::ui::MessageBox(this, u"Choose a file on the device.", u"Export message",
                             platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
    return;
  }
  path_->setText(Q(*windowsPath));
}

// Does nothing without a path or an open store.
void CExportDlg::OnSave() {
  const std::u16string path = W(path_->text());
  if (path.empty() || !store_) return;
  std::vector<textexport::StoredMessage> loaded;
  std::vector<int> positions;
  loaded.reserve(chosen_.size());
  for (int position : chosen_) {
    // A message that fails to load is skipped, but the others keep their original numbers. With
    // chosen_ {2, 5} and message 2 failing, the export gets only message 5, still numbered 5.
    if (auto message = textexport::ReadMessage(*store_, folderMessages_[static_cast<std::size_t>(position - 1)].id)) {
      loaded.push_back(std::move(*message));
      positions.push_back(position);
    }
  }
  std::vector<textexport::ExportItem> items;
  // items is built only after loaded is complete, so the pointers into loaded are not moved by any
  // later growth.
  for (std::size_t i = 0; i < loaded.size(); ++i) items.push_back({&loaded[i], positions[i]});
  auto& device = platform::machine::Machine::Device();
  textexport::ExportResult result = textexport::WriteExport(device.Files(), path, singleFile_->isChecked(), items, device.AnsiCodePage());
  // This is stored before the ok check, so writtenFiles also reports the files a failed export did
  // write.
  written_ = result.files;
  if (!result.ok) {
    platform::ui::MessageBox(this, u"Could not write " + result.failedPath, u"ERROR",
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  accept();
}

}  // namespace msift::shell
