/*
 * Shows a folder tree and a drive list over a FolderSource, which can be a desktop machine or any
 * other source. The directory list rebuilds its items from the source's entries for the current
 * folder. Each item stores its path and depth as item data, and an indenting delegate reads the
 * depth when painting. The drive box fills from the source's drives and stores each letter as item
 * data. Choosing a drive moves a linked list to that drive's root, and SetDirList chains onto the
 * list's onChange so the box follows the list back.
 */
#include "setup/wizard/dir_controls.h"

#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/text/text.h"
#include "setup/wizard/stock.h"

namespace setup::wizard {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Item data roles: the path is read when an item is activated, and the level is read by the
// delegate for indenting.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndent = 12;

// Entries are indented by their depth in the tree.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // The depth shifts the left edge; an entry at level 2 starts 24 pixels to the right.
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width grows by the same amount so the shifted text is not clipped.
    return {size.width() + index.data(kLevelRole).toInt() * kIndent, size.height()};
  }
};

}  // namespace

TNewDirectoryListBox::TNewDirectoryListBox(platform::machine::Machine& desktop, QWidget* parent)
    : TNewDirectoryListBox(std::make_shared<DesktopFolders>(desktop), parent) {}

TNewDirectoryListBox::TNewDirectoryListBox(std::shared_ptr<const FolderSource> folders, QWidget* parent)
    : QListWidget(parent), folders_(std::move(folders)) {
  // The delegate has the list as its Qt parent, so it is deleted along with the list.
  setItemDelegate(new IndentDelegate(this));
  setIconSize(QSize(16, 16));
  // itemActivated comes from a double-click or Enter; the target is the stored path, not the shown
  // name.
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item) SetDirectory(item->data(kPathRole).toString().toStdU16String());
  });
}

bool TNewDirectoryListBox::SetDirectory(const std::u16string& folder) {
  auto existing = folders_->Existing(folder);
  if (!existing) return false;
  // Compares the folder in the form Existing returns, not the caller's spelling.
  const bool changed = *existing != directory_;
  directory_ = *existing;
  // The list is rebuilt even when the folder is unchanged, so setting the same folder again lists
  // it anew; the label and handler only hear of real changes.
  Refresh();
  if (changed) {
    if (dirLabel_) dirLabel_->setText(Q(directory_));
    if (onChange) onChange(directory_);
  }
  return true;
}

void TNewDirectoryListBox::Refresh() {
  clear();
  const QIcon drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QListWidgetItem* current = nullptr;
  for (const DirectoryEntry& entry : folders_->Entries(directory_)) {
    auto* item = new QListWidgetItem(entry.level == 0 ? drive : entry.open ? open : closed, Q(entry.name), this);
    item->setData(kPathRole, Q(entry.path));
    item->setData(kLevelRole, entry.level);
    // The last open entry becomes the selected one.
    if (entry.open) current = item;
  }
  if (current) setCurrentItem(current);
}

void TNewDirectoryListBox::SetDirLabel(QLabel* label) {
  dirLabel_ = label;
  if (dirLabel_) dirLabel_->setText(Q(directory_));
}

TNewDriveComboBox::TNewDriveComboBox(platform::machine::Machine& desktop, QWidget* parent)
    : TNewDriveComboBox(std::make_shared<DesktopFolders>(desktop), parent) {}

TNewDriveComboBox::TNewDriveComboBox(std::shared_ptr<const FolderSource> folders, QWidget* parent)
    : QComboBox(parent), folders_(std::move(folders)) {
  setIconSize(QSize(16, 16));
  Fill();
  // The box is filled once at construction and starts on the drive of the source's default folder.
  SetDrive(folders_->DriveOf(folders_->DefaultFolder()));
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    const char16_t letter = static_cast<char16_t>(itemData(index).toInt());
    // Letter 0 (an item without data) is ignored, and choosing the list's own drive keeps its
    // current subfolder.
    if (dirList_ && letter && folders_->DriveOf(dirList_->Directory()) != letter) {
      dirList_->SetDirectory(folders_->DriveRoot(letter));
    }
  });
}

void TNewDriveComboBox::Fill() {
  // The shown letter is read before clear() drops the selection, then selected again in the
  // refilled list.
  const char16_t shown = Drive();
  clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const DriveEntry& entry : folders_->Drives(upper_)) addItem(icon, Q(entry.text), int(entry.letter));
  if (shown) SetDrive(shown);
}

void TNewDriveComboBox::SetTextCase(bool upper) {
  if (upper == upper_) return;
  upper_ = upper;
  Fill();
}

char16_t TNewDriveComboBox::Drive() const {
  return currentIndex() < 0 ? 0 : static_cast<char16_t>(currentData().toInt());
}

void TNewDriveComboBox::SetDrive(char16_t letter) {
  // The letter is passed through DriveRoot and DriveOf so it has the form stored as item data; an
  // unknown drive leaves the selection as it was.
  const int index = findData(int(folders_->DriveOf(folders_->DriveRoot(letter))));
  if (index >= 0) setCurrentIndex(index);
}

void TNewDriveComboBox::SetDirList(TNewDirectoryListBox* list) {
  dirList_ = list;
  if (!dirList_) return;
  // The box follows the list when its folder moves to another drive.
  auto previous = dirList_->onChange;
  dirList_->onChange = [this, previous](const std::u16string& folder) {
    if (!folder.empty()) SetDrive(folders_->DriveOf(folder));
    if (previous) previous(folder);
  };
  // Syncs at once when the list already has a folder, since onChange only fires on later changes.
  if (!dirList_->Directory().empty()) SetDrive(folders_->DriveOf(dirList_->Directory()));
}

}  // namespace setup::wizard
